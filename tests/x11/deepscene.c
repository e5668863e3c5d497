/* Puts a picture on an X screen of depth 30 with known 10-bit values: each channel is the
 * PPM's 8 bits with two low bits below them that run through 0 to 3 from pixel to pixel
 * (green the other way round), so that keeping the top 8 bits gives the PPM back exactly and
 * rounding does not. The picture is the background of an override-redirect window at the
 * screen's top-left corner; "ready" on stdout once the server has it. Runs until ended.
 * Usage: deepscene PICTURE.ppm */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void fatal(const char* text)
{
    fprintf(stderr, "deepscene: %s\n", text);
    exit(2);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fatal("usage: deepscene PICTURE.ppm");
    }
    FILE* file = fopen(argv[1], "rb");
    int width = 0, height = 0, maxval = 0;
    if (file == NULL || fscanf(file, "P6 %d %d %d", &width, &height, &maxval) != 3 || maxval != 255 ||
        fgetc(file) == EOF || width <= 0 || height <= 0) {
        fatal("the picture is not a PPM of 8-bit samples");
    }
    const size_t count = (size_t)width * (size_t)height;
    uint8_t* rgb = malloc(count * 3);
    uint32_t* pixels = malloc(count * 4);
    if (rgb == NULL || pixels == NULL || fread(rgb, 1, count * 3, file) != count * 3) {
        fatal("the picture is cut short");
    }
    fclose(file);

    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fatal("no display");
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (DefaultDepth(display, screen) != 30 || visual->red_mask != 0x3FF00000 || visual->green_mask != 0xFFC00 ||
        visual->blue_mask != 0x3FF) {
        fatal("the screen is not of depth 30 with red on top");
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* in = rgb + ((size_t)y * (size_t)width + (size_t)x) * 3;
            const uint32_t low = (uint32_t)(x + 2 * y) & 3;
            pixels[(size_t)y * (size_t)width + (size_t)x] =
                ((uint32_t)in[0] << 2 | low) << 20 | ((uint32_t)in[1] << 2 | (3 - low)) << 10 | ((uint32_t)in[2] << 2 | low);
        }
    }
    XImage* image = XCreateImage(display, visual, 30, ZPixmap, 0, (char*)pixels, (unsigned)width, (unsigned)height,
                                 32, width * 4);
    if (image == NULL || image->bits_per_pixel != 32) {
        fatal("no 32-bit image for depth 30");
    }
    /* The values as this machine holds them; Xlib swaps them if the server wants the other order. */
    image->byte_order = LSBFirst;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    image->byte_order = MSBFirst;
#endif
    const Window root = RootWindow(display, screen);
    const Pixmap pixmap = XCreatePixmap(display, root, (unsigned)width, (unsigned)height, 30);
    XPutImage(display, pixmap, DefaultGC(display, screen), image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixmap = pixmap;
    const Window window = XCreateWindow(display, root, 0, 0, (unsigned)width, (unsigned)height, 0, 30, InputOutput,
                                        visual, CWOverrideRedirect | CWBackPixmap, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
