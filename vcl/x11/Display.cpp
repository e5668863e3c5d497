#include "Display.h"

#include "../Platform.h"
#include "../WinApi.h"
#include "../posix/ErrorDomain.h"

#include <X11/Xresource.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Vcl::X11 {

namespace {

struct TConnection {
    bool tried = false;
    Display* display = nullptr;
    std::string name;
};

TConnection& TheConnection()
{
    static TConnection connection;
    return connection;
}

int trappedError = 0;
int (*previousHandler)(Display*, XErrorEvent*) = nullptr;

// Outside a trap an error is the toolkit's or the window manager's doing (a stale window
// id, say), never worth ending the program over: Xlib's own handler would exit.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

int RecordError(Display*, XErrorEvent* event)
{
    if (trappedError == 0) {
        trappedError = event->error_code;
    }
    return 0;
}

// Xlib would print its own line and exit from inside the library; the run ends the
// program's way instead.
int OnLostConnection(Display*)
{
    Platform::AbandonRun(
        FromUtf8("The connection to the X server \"" + TheConnection().name + "\" was lost"));
}

} // namespace

TAnswerDeadline::TAnswerDeadline()
    : watchdog_(std::chrono::seconds(AnswerSeconds), [] {
          return FromUtf8("Cannot read the screen. The X server \"" + TheConnection().name +
                          "\" gave no answer within " + std::to_string(AnswerSeconds) + " seconds");
      })
{
}

void HandleLostConnection()
{
    XSetIOErrorHandler(OnLostConnection);
}

Display* Connection()
{
    TConnection& connection = TheConnection();
    if (!connection.tried) {
        connection.tried = true;
        connection.name = XDisplayName(nullptr);
        // A server that takes the connection and then never answers would hold the run
        // for ever.
        const TAnswerDeadline deadline;
        // In before the connection: a server that dies while XOpenDisplay still talks to
        // it (after the setup, asking for extensions) would otherwise end the run in
        // Xlib's own handler, with Xlib's line and none of ours.
        HandleLostConnection();
        connection.display = XOpenDisplay(nullptr);
        if (connection.display != nullptr) {
            XSetErrorHandler(IgnoreError);
        }
    }
    if (connection.display == nullptr) {
        Winapi::SetLastError(NoDisplayError());
    }
    return connection.display;
}

Display* OpenedConnection()
{
    return TheConnection().display;
}

namespace {

// Whether the server has XRandR 1.5, which lists monitors.
bool OffersMonitors(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || minor >= 5);
}

TMonitor FindPrimaryMonitor(Display* display)
{
    const Window root = DefaultRootWindow(display);
    TMonitor whole{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};

    if (!OffersMonitors(display)) {
        return whole;
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors == nullptr) {
        return whole;
    }
    const XRRMonitorInfo* chosen = nullptr;
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        if (monitors[i].primary) {
            chosen = &monitors[i];
        }
    }
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) {
            chosen = &m;
        }
    }
    if (chosen != nullptr) {
        whole = TMonitor{chosen->x, chosen->y, chosen->width, chosen->height};
    }
    XRRFreeMonitors(monitors);
    return whole;
}

} // namespace

TMonitor PrimaryMonitor(Display* display)
{
    // Asked for once: the run reads the layout it started with.
    static const TMonitor primary = [display] {
        const TAnswerDeadline deadline;
        return FindPrimaryMonitor(display);
    }();
    return primary;
}

std::optional<size_t> RandrMonitors(Display* display, std::vector<TMonitor>& monitors)
{
    const TAnswerDeadline deadline;
    if (!OffersMonitors(display)) {
        return std::nullopt;
    }
    int count = 0;
    XRRMonitorInfo* found = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    if (found == nullptr) {
        return std::nullopt;
    }
    std::optional<size_t> primary;
    monitors.clear();
    for (int i = 0; i < count; ++i) {
        if (found[i].primary && !primary) {
            primary = monitors.size();
        }
        monitors.push_back({found[i].x, found[i].y, found[i].width, found[i].height});
    }
    XRRFreeMonitors(found);
    return primary;
}

std::optional<TScreenPixels> ScreenFormat(Display* display)
{
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if (visual->c_class != TrueColor || ImageByteOrder(display) != LSBFirst) {
        return std::nullopt;
    }
    int bitsPerPixel = 0;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) {
            bitsPerPixel = formats[i].bits_per_pixel;
        }
    }
    XFree(formats);

    const auto masks = [visual](unsigned long red, unsigned long green, unsigned long blue) {
        return visual->red_mask == red && visual->green_mask == green && visual->blue_mask == blue;
    };
    const bool bgr = masks(0xFF0000, 0xFF00, 0xFF);
    if (bitsPerPixel == 32 && bgr) {
        return TScreenPixels{TPixelFormat::pf32bit, std::nullopt};
    }
    if (bitsPerPixel == 24 && bgr) {
        return TScreenPixels{TPixelFormat::pf24bit, std::nullopt};
    }
    if (bitsPerPixel == 16 && masks(0xF800, 0x07E0, 0x1F)) {
        return TScreenPixels{TPixelFormat::pf16bit, std::nullopt};
    }
    // Depth 30: Xvfb and most drivers put red on top; some put blue there.
    if (bitsPerPixel == 32 && masks(0x3FF00000, 0xFFC00, 0x3FF)) {
        return TScreenPixels{TPixelFormat::pf32bit, Desktop::DeepRgb};
    }
    if (bitsPerPixel == 32 && masks(0x3FF, 0xFFC00, 0x3FF00000)) {
        return TScreenPixels{TPixelFormat::pf32bit, Desktop::DeepBgr};
    }
    return std::nullopt;
}

bool SharedMemoryAvailable(Display* display)
{
    static const bool available = [display] {
        // A remote server cannot see our memory, whatever it says about the extension.
        const char* name = DisplayString(display);
        const char* colon = name != nullptr ? std::strrchr(name, ':') : nullptr;
        const bool local = colon != nullptr && (colon == name || std::strncmp(name, "unix:", 5) == 0 || name[0] == '/');
        return local && XShmQueryExtension(display) == True;
    }();
    return available;
}

void BeginTrap(Display* display)
{
    const TAnswerDeadline deadline;
    XSync(display, False);
    trappedError = 0;
    previousHandler = XSetErrorHandler(RecordError);
}

int EndTrap(Display* display)
{
    {
        const TAnswerDeadline deadline;
        XSync(display, False);
    }
    XSetErrorHandler(previousHandler);
    const int error = trappedError;
    trappedError = 0;
    return error == 0 ? 0 : ProtocolError(display, error);
}

bool IsXWayland(Display* display)
{
    const TAnswerDeadline deadline;
    // Its own extension since Xwayland 21; before that, only its RandR outputs' names tell.
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &firstEvent, &firstError)) {
        return true;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) {
        return false;
    }
    bool xwayland = false;
    for (int i = 0; i < resources->noutput && !xwayland; ++i) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i])) {
            xwayland = std::strncmp(output->name, "XWAYLAND", 8) == 0;
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(resources);
    return xwayland;
}

namespace {

const Platform::TErrorTable& X11Category()
{
    static const Platform::TErrorTable category(
        "x11",
        {
            {ErrorNoDisplay, "No X display is set (DISPLAY is empty)", "Cannot open display \"{}\""},
            {ErrorUnsupportedFormat, "The screen's pixel format is not supported",
             "The screen's pixel format is not supported"},
            {ErrorProtocolBase + 1, "The X server refused the request: error {}", "The X server refused the request: {}",
             ErrorProtocolBase + 255},
        },
        ": {}", "X error {}");
    return category;
}

} // namespace

int ErrorCode(int value, const std::string& detail)
{
    return Platform::ErrorCode(Platform::ErrorWithDetail(value, X11Category(), detail));
}

std::error_code NoDisplay()
{
    return Platform::ErrorWithDetail(ErrorNoDisplay, X11Category(), TheConnection().name);
}

int NoDisplayError()
{
    return Platform::ErrorCode(NoDisplay());
}

int ProtocolError(Display* display, int xError)
{
    char text[256] = "";
    XGetErrorText(display, xError, text, sizeof text);
    return ErrorCode(ErrorProtocolBase + xError, text);
}

int ResourcePixelsPerInch(Display* display)
{
    const char* resources = display != nullptr ? XResourceManagerString(display) : nullptr;
    if (resources == nullptr) {
        return 96;
    }
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    int pixelsPerInch = 96;
    if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        const double dpi = std::strtod(value.addr, nullptr);
        if (dpi >= 24 && dpi <= 960) {
            pixelsPerInch = static_cast<int>(dpi + 0.5);
        }
    }
    if (database != nullptr) {
        XrmDestroyDatabase(database);
    }
    return pixelsPerInch;
}

} // namespace Vcl::X11
