#include "DeviceContext.h"

#include "../posix/ErrorDomain.h"

#include <algorithm>
#include <cerrno>

namespace Vcl::Winapi {

namespace {

thread_local int lastError = 0;

bool Fail(int code)
{
    SetLastError(code);
    return false;
}

} // namespace

HDC GetDC(HWND window)
{
    if (window != nullptr) {
        SetLastError(EINVAL);
        return nullptr;
    }
    Desktop::TScreenReader* reader = Desktop::ScreenReader();
    if (reader == nullptr) {
        return nullptr;
    }
    auto* screen = new HDC__;
    screen->Kind = HDC__::TKind::Screen;
    screen->Reader = reader;
    return screen;
}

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
    Platform::TBitmapStorage& bitmap = *destination->Bitmap;
    width = std::min(width, bitmap.Width - x);
    height = std::min(height, bitmap.Height - y);
    if (width <= 0 || height <= 0) {
        return true;
    }
    // A read that covers the whole bitmap with the screen's pixels leaves no white to show;
    // any other keeps the white around what it writes.
    Desktop::TScreenReader& reader = *source->Reader;
    const bool whole = x == 0 && y == 0 && width == bitmap.Width && height == bitmap.Height;
    const bool covered = whole && sourceX >= 0 && sourceY >= 0 && sourceX + width <= reader.Width() &&
                         sourceY + height <= reader.Height();
    const bool pending = destination->WhitePending;
    if (!covered) {
        bitmap.Settle();
    }
    Desktop::TPixelTarget target;
    target.Bits = bitmap.Bits + static_cast<ptrdiff_t>(y) * bitmap.Stride + x * BytesPerPixel(destination->Format);
    target.Stride = bitmap.Stride;
    target.Format = destination->Format;
    target.X = sourceX;
    target.Y = sourceY;
    target.Width = width;
    target.Height = height;
    // Only a whole bitmap can be written in place by the screen's owner.
    if (whole) {
        target.Shared = destination->Shared;
    }
    if (const std::error_code error = reader.Read(target)) {
        // A bitmap that was to be white stays white, whatever the failed read left in it:
        // white still put off, as a read that failed on a huge output's size must not go on
        // to touch each of its pages.
        if (covered) {
            destination->WhitePending = pending;
        }
        return Fail(Platform::ErrorCode(error));
    }
    destination->WhitePending = false;
    return true;
}

int GetSystemMetrics(int index)
{
    Desktop::TScreenReader* reader = Desktop::ScreenReader();
    if (reader == nullptr || (index != SM_CXSCREEN && index != SM_CYSCREEN)) {
        return 0;
    }
    return index == SM_CXSCREEN ? reader->Width() : reader->Height();
}

int GetLastError()
{
    return lastError;
}

void SetLastError(int code)
{
    lastError = code;
}

} // namespace Vcl::Winapi
