#include "../Graphics.h"
#include "../Platform.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace Vcl::Platform {

namespace {

// A DIB section and its pixel memory, deleted with the guard. The constructor makes it,
// so the handle is owned before anything can look at it or fail.
class TDibSection {
public:
    explicit TDibSection(const BITMAPINFO* info)
        : handle_(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits_, nullptr, 0))
    {
    }
    TDibSection(TDibSection&& other) noexcept
        : bits_(std::exchange(other.bits_, nullptr)), handle_(std::exchange(other.handle_, nullptr))
    {
    }
    TDibSection& operator=(TDibSection&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        std::swap(bits_, other.bits_);
        return *this;
    }
    TDibSection(const TDibSection&) = delete;
    TDibSection& operator=(const TDibSection&) = delete;
    ~TDibSection()
    {
        if (handle_ != nullptr) {
            DeleteObject(handle_);
        }
    }

    // Both the bitmap and its memory exist.
    bool Valid() const { return handle_ != nullptr && bits_ != nullptr; }
    HBITMAP Handle() const { return handle_; }
    void* Bits() const { return bits_; }

private:
    // Before the handle: the call that makes the handle fills it in.
    void* bits_ = nullptr;
    HBITMAP handle_;
};

// A device-independent bitmap in the screen's own format: the system transfers screen
// pixels into it, and its rows can be read directly, without a call per pixel or row.
class TDibStorage final : public TBitmapStorage {
public:
    explicit TDibStorage(TDibSection section) : section_(std::move(section)) {}
    ~TDibStorage() override
    {
        // The bitmap must leave the context before either goes.
        if (dc_ != nullptr) {
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
    }

    void* CanvasHandle() override
    {
        if (dc_ == nullptr) {
            dc_ = CreateCompatibleDC(nullptr);
            if (dc_ == nullptr) {
                throw EInvalidOperation(u"Canvas does not allow drawing");
            }
            previous_ = SelectObject(dc_, section_.Handle());
        }
        return dc_;
    }

private:
    TDibSection section_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

} // namespace

namespace {

TPixelFormat ReadScreenPixelFormat()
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

} // namespace

TPixelFormat ScreenPixelFormat()
{
    // Read once, when the first bitmap is made, as the library reads the screen depth once:
    // every bitmap of the run is compatible with the same screen.
    static const TPixelFormat format = ReadScreenPixelFormat();
    return format;
}

std::unique_ptr<TBitmapStorage> CreateBitmapStorage(int width, int height, TPixelFormat format)
{
    // A size whose row passes an int, or whose whole the address space, is refused as the
    // system would refuse it, before the stride below could wrap.
    const std::optional<TBitmapLayout> layout = BitmapLayout(width, height, format);
    if (!layout) {
        throw EOutOfResources(u"Out of system resources");
    }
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

    TDibSection section(reinterpret_cast<const BITMAPINFO*>(&info));
    if (!section.Valid()) {
        const int code = static_cast<int>(GetLastError());
        const String reason = code != 0 ? SysErrorMessage(code) : String();
        throw EOutOfResources(reason.empty() ? String(u"Out of system resources") : reason);
    }
    auto* const bits = static_cast<uint8_t*>(section.Bits());
    auto storage = std::make_unique<TDibStorage>(std::move(section));
    storage->Width = width;
    storage->Height = height;
    storage->Stride = layout->Stride;
    storage->Bits = bits;
    std::memset(bits, 0xFF, layout->Size);
    return storage;
}

} // namespace Vcl::Platform
