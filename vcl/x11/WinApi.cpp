/*
 * Copies pixels of the X root window into bitmaps behind Windows-style calls. GetDC hands out a
 * screen context with the connection and the primary monitor's position, BitBlt checks and clips a
 * request against the bitmap, and ReadScreen moves the pixels. ReleaseDC frees the context, so it
 * must follow the last BitBlt that reads from it. When BitBlt returns false, GetLastError has the
 * code.
 */
#include "DeviceContext.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Vcl::Winapi {

namespace {

// Returns false so that a caller can record the code and leave in one statement.
bool Fail(int code)
{
    X11::SetLastError(code);
    return false;
}

// Reads a rectangle of the root window into the bitmap's rows at (x, y).
bool ReadScreen(const HDC__& screen, HDC__& target, int x, int y, int width, int height, int sourceX,
                int sourceY)
{
    Display* display = screen.Connection;
    const int screenNumber = DefaultScreen(display);
    const Window root = RootWindow(display, screenNumber);
    Platform::TBitmapStorage& bitmap = *target.Bitmap;
    const int bytesPerPixel = BytesPerPixel(target.Format);

    // The whole bitmap, in memory the server shares: the server writes the pixels in
    // place, with no copy on our side.
    if (target.Shared != nullptr && x == 0 && y == 0 && width == bitmap.Width && height == bitmap.Height) {
        XImage* image = XShmCreateImage(display, DefaultVisual(display, screenNumber), DefaultDepth(display, screenNumber),
                                        ZPixmap, reinterpret_cast<char*>(bitmap.Bits),
                                        const_cast<XShmSegmentInfo*>(target.Shared), width, height);
        // The server lays out rows by its own bytes_per_line; a different stride would skew the
        // picture, so such a bitmap takes the copying path below.
        if (image != nullptr && image->bytes_per_line == bitmap.Stride) {
            X11::BeginTrap(display);
            const Bool read = XShmGetImage(display, root, image, sourceX, sourceY, AllPlanes);
            const int error = X11::EndTrap(display);
            image->data = nullptr; // the bitmap's memory, not the image's
            XDestroyImage(image);
            if (error != 0 || !read) {
                return Fail(error != 0 ? error : X11::ErrorProtocolBase + BadImplementation);
            }
            return true;
        }
        if (image != nullptr) {
            // XDestroyImage frees data too, so the pointer is cleared first to keep the bitmap's
            // memory.
            image->data = nullptr;
            XDestroyImage(image);
        }
    }

    // Otherwise the server sends the pixels over the connection and the rows are copied.
    X11::BeginTrap(display);
    XImage* image = XGetImage(display, root, sourceX, sourceY, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    const int error = X11::EndTrap(display);
    if (image == nullptr) {
        return Fail(error != 0 ? error : X11::ErrorProtocolBase + BadImplementation);
    }
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    const bool fits = image->bits_per_pixel == bytesPerPixel * 8 && static_cast<size_t>(image->bytes_per_line) >= rowBytes;
    if (fits) {
        for (int row = 0; row < height; ++row) {
            // The offset is taken in ptrdiff_t, as row times stride can exceed an int. With y = 2,
            // row = 1, a stride of 400, x = 30 and 4 bytes a pixel it is 3 * 400 + 120 = 1320.
            std::memcpy(bitmap.Bits + static_cast<ptrdiff_t>(y + row) * bitmap.Stride + x * bytesPerPixel,
                        image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line, rowBytes);
        }
    }
    XDestroyImage(image);
    return fits || Fail(X11::ErrorUnsupportedFormat);
}

} // namespace

// Only the whole screen (a null window) is offered. The caller owns the context and gives it back
// through ReleaseDC.
HDC GetDC(HWND window)
{
    if (window != nullptr) {
        X11::SetLastError(EINVAL);
        return nullptr;
    }
    Display* display = X11::Connection();
    if (display == nullptr) {
        return nullptr;
    }
    auto* screen = new HDC__;
    screen->Kind = HDC__::TKind::Screen;
    screen->Connection = display;
    screen->Origin = X11::PrimaryMonitor(display);
    return screen;
}

// Answers 1 once the context is freed, and 0, freeing nothing, for a window, a null context or one
// that is not of the screen.
int ReleaseDC(HWND window, HDC dc)
{
    if (window != nullptr || dc == nullptr || dc->Kind != HDC__::TKind::Screen) {
        return 0;
    }
    delete dc;
    return 1;
}

bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rasterOperation)
{
    // The one transfer the library offers: from the screen into a bitmap, as it is.
    if (destination == nullptr || source == nullptr || destination->Kind != HDC__::TKind::Memory ||
        source->Kind != HDC__::TKind::Screen || rasterOperation != SRCCOPY || x < 0 || y < 0) {
        return Fail(EINVAL);
    }
    const Platform::TBitmapStorage& bitmap = *destination->Bitmap;
    // Since x and y are not negative, only the right and bottom edges are cut and the source
    // corner stays put: 80 columns at x = 30 of a bitmap 100 wide become 70.
    width = std::min(width, bitmap.Width - x);
    height = std::min(height, bitmap.Height - y);
    if (width <= 0 || height <= 0) {
        // Nothing left to copy counts as success.
        return true;
    }
    const auto format = X11::ScreenFormat(source->Connection);
    if (!format || *format != destination->Format) {
        return Fail(X11::ErrorUnsupportedFormat);
    }
    // Source coordinates count from the primary monitor's corner: with that monitor at X = 1920,
    // sourceX = 10 reads root column 1930.
    return ReadScreen(*source, *destination, x, y, width, height, source->Origin.X + sourceX,
                      source->Origin.Y + sourceY);
}

// Gives the primary monitor's size, or 0 for another index or without a display.
int GetSystemMetrics(int index)
{
    Display* display = X11::Connection();
    if (display == nullptr || (index != SM_CXSCREEN && index != SM_CYSCREEN)) {
        return 0;
    }
    const X11::TMonitor primary = X11::PrimaryMonitor(display);
    return index == SM_CXSCREEN ? primary.Width : primary.Height;
}

int GetLastError()
{
    return X11::LastError();
}

} // namespace Vcl::Winapi
