/* FLTK 1.3 and Xlib reach two X libraries through the dynamic loader instead of the link:
 * FLTK dlopen()s libXrandr.so.2 when it opens the display (screen change events, screen
 * sizes), and Xlib dlopen()s libXcursor.so.1 at its first glyph cursor or one-bit pixmap. In
 * the static build, which carries both libraries already, either would map the system's
 * shared libX11 and everything below it beside the linked one: nine more libraries per run,
 * and two Xlibs in one process.
 *
 * The link wraps dlopen, dlsym and dlclose (cmake/Fltk.cmake): for these libraries the
 * answers come from the copies linked into the program, any other name goes on to the
 * dynamic loader. The program's own code never loads anything at run time. */
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

void *__real_dlopen(const char *file, int mode);
void *__real_dlsym(void *handle, const char *name);
int __real_dlclose(void *handle);
void *__wrap_dlopen(const char *file, int mode);
void *__wrap_dlsym(void *handle, const char *name);
int __wrap_dlclose(void *handle);

typedef void (*TFunction)(void);

typedef struct {
    const char *name;
    TFunction address;
} TLinkedSymbol;

typedef struct {
    const char *const *files;
    const TLinkedSymbol *symbols;
} TLinkedLibrary;

#define LINKED(function) { #function, (TFunction)function }

/* FLTK asks for libXrandr.so.2, then libXrandr.so. */
static const char *const xrandrFiles[] = { "libXrandr.so.2", "libXrandr.so", NULL };
static const TLinkedSymbol xrandrSymbols[] = {
    LINKED(XRRQueryExtension),
    LINKED(XRRSelectInput),
    LINKED(XRRUpdateConfiguration),
    LINKED(XRRSizes),
    { NULL, NULL },
};

/* Xlib drops one suffix after another until a name loads, and asks for each function
 * under its own name first (then with a leading underscore, which is never needed here). */
static const char *const xcursorFiles[] = { "libXcursor.so.1", "libXcursor.so", "libXcursor", NULL };
static const TLinkedSymbol xcursorSymbols[] = {
    LINKED(XcursorTryShapeCursor),
    LINKED(XcursorNoticeCreateBitmap),
    LINKED(XcursorNoticePutBitmap),
    LINKED(XcursorTryShapeBitmapCursor),
    { NULL, NULL },
};

/* An entry's address is the handle its library is known by. */
static const TLinkedLibrary linkedLibraries[] = {
    { xrandrFiles, xrandrSymbols },
    { xcursorFiles, xcursorSymbols },
};
#define LINKED_COUNT (sizeof linkedLibraries / sizeof linkedLibraries[0])

static const TLinkedLibrary *FindLinkedLibrary(const void *handle)
{
    size_t i;
    for (i = 0; i < LINKED_COUNT; ++i) {
        if (handle == &linkedLibraries[i]) {
            return &linkedLibraries[i];
        }
    }
    return NULL;
}

void *__wrap_dlopen(const char *file, int mode)
{
    size_t i;
    const char *const *name;
    if (file != NULL) {
        for (i = 0; i < LINKED_COUNT; ++i) {
            for (name = linkedLibraries[i].files; *name != NULL; ++name) {
                if (strcmp(file, *name) == 0) {
                    return (void *)&linkedLibraries[i];
                }
            }
        }
    }
    return __real_dlopen(file, mode);
}

void *__wrap_dlsym(void *handle, const char *name)
{
    const TLinkedLibrary *library = FindLinkedLibrary(handle);
    const TLinkedSymbol *symbol;
    if (library == NULL) {
        return __real_dlsym(handle, name);
    }
    for (symbol = library->symbols; symbol->name != NULL; ++symbol) {
        if (strcmp(name, symbol->name) == 0) {
            /* POSIX guarantees the round trip of a function's address through void *. */
            return (void *)symbol->address;
        }
    }
    return NULL;
}

int __wrap_dlclose(void *handle)
{
    return FindLinkedLibrary(handle) != NULL ? 0 : __real_dlclose(handle);
}
