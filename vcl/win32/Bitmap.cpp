#include "../Graphics.h"
#include "../Platform.h"

#include <windows.h>

#include <cstring>

namespace Vcl::Platform {

namespace {

// A device-independent bitmap in the screen's own format: the system transfers screen
// pixels into it, and its rows can be read directly, without a call per pixel or row.
class TDibStorage final : public TBitmapStorage {
public:
    explicit TDibStorage(HBITMAP bitmap) : bitmap_(bitmap) {}
    ~TDibStorage() override
    {
        if (dc_ != nullptr) {
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
        DeleteObject(bitmap_);
    }

    void* CanvasHandle() override
    {
        if (dc_ == nullptr) {
            dc_ = CreateCompatibleDC(nullptr);
            if (dc_ == nullptr) {
                throw EInvalidOperation(u"Canvas does not allow drawing");
            }
            previous_ = SelectObject(dc_, bitmap_);
        }
        return dc_;
    }

private:
    HBITMAP bitmap_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

} // namespace

TPixelFormat ScreenPixelFormat()
{
    const HDC screen = ::GetDC(nullptr);
    const int bits = screen != nullptr ? GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) : 32;
    if (screen != nullptr) {
        ::ReleaseDC(nullptr, screen);
    }
    if (bits == 15 || bits == 16) {
        return TPixelFormat::pf16bit;
    }
    if (bits == 24) {
        return TPixelFormat::pf24bit;
    }
    // 32 bits, and palette displays too: their colours all fit, exactly, in 32 bits.
    return TPixelFormat::pf32bit;
}

std::unique_ptr<TBitmapStorage> CreateBitmapStorage(int width, int height, TPixelFormat format)
{
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    const int bitsPerPixel = BytesPerPixel(format) * 8;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height; // rows from top to bottom
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.header.biCompression = BI_RGB;
    if (format == TPixelFormat::pf16bit) {
        info.header.biCompression = BI_BITFIELDS;
        info.masks[0] = 0xF800;
        info.masks[1] = 0x07E0;
        info.masks[2] = 0x001F;
    }

    void* bits = nullptr;
    const HBITMAP bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        const int code = static_cast<int>(GetLastError());
        const String reason = code != 0 ? SysErrorMessage(code) : String();
        throw EOutOfResources(reason.empty() ? String(u"Out of system resources") : reason);
    }
    auto storage = std::make_unique<TDibStorage>(bitmap);
    storage->Width = width;
    storage->Height = height;
    storage->Stride = ((width * bitsPerPixel + 31) / 32) * 4;
    storage->Bits = static_cast<uint8_t*>(bits);
    std::memset(bits, 0xFF, static_cast<size_t>(storage->Stride) * static_cast<size_t>(height));
    return storage;
}

} // namespace Vcl::Platform
