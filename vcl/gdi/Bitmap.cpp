#include "DeviceContext.h"

#include <cstdlib>
#include <cstring>

namespace Vcl::Platform {

namespace {

class TDesktopBitmap final : public TBitmapStorage {
public:
    TDesktopBitmap(int width, int height, TPixelFormat format)
    {
        // A compositor's mode of 1073741825x1 wraps an int stride to 4 bytes: such a size
        // is refused before any memory is sized from it.
        const std::optional<TBitmapLayout> layout = BitmapLayout(width, height, format);
        if (!layout) {
            throw EOutOfResources(u"Out of system resources");
        }
        Width = width;
        Height = height;
        Stride = layout->Stride;
        const size_t size = layout->Size;
        dc_.Bitmap = this;
        dc_.Format = format;

        // Once the screen is in use, a bitmap in its format takes memory the screen's owner
        // copies the screen into directly: the picture then crosses no socket and is never
        // held twice.
        Desktop::TScreenReader* reader = Desktop::ChosenScreenReader();
        if (reader != nullptr && reader->Format() == format) {
            shared_ = reader->SharePixels(size);
        }
        if (shared_ != nullptr) {
            Bits = shared_->Bits;
            dc_.Shared = shared_.get();
        } else {
            Bits = static_cast<uint8_t*>(std::malloc(size));
            if (Bits == nullptr) {
                throw EOutOfResources(u"Out of system resources");
            }
        }
        // White is put off: the screen is usually read into the whole bitmap at once, and
        // filling first would touch every page of it twice.
        dc_.WhitePending = true;
    }

    ~TDesktopBitmap() override
    {
        if (shared_ == nullptr) {
            std::free(Bits);
        }
    }

    void* CanvasHandle() override { return &dc_; }

    void Settle() override
    {
        if (dc_.WhitePending) {
            std::memset(Bits, 0xFF, static_cast<size_t>(Stride) * static_cast<size_t>(Height));
            dc_.WhitePending = false;
        }
    }

private:
    Winapi::HDC__ dc_;
    std::unique_ptr<Desktop::TSharedPixels> shared_;
};

} // namespace

TPixelFormat ScreenPixelFormat()
{
    // A bitmap connects to no display: it takes the format of a screen already in use, else
    // blue, green, red and a spare byte, which depths 24 and 32 keep and every reader
    // gives. The picture's bitmap is made after the screen's size was asked, so it has the
    // screen's own format and the memory that the screen's owner writes into.
    Desktop::TScreenReader* reader = Desktop::ChosenScreenReader();
    const auto format = reader != nullptr ? reader->Format() : std::nullopt;
    return format.value_or(TPixelFormat::pf32bit);
}

std::unique_ptr<TBitmapStorage> CreateBitmapStorage(int width, int height, TPixelFormat format)
{
    return std::make_unique<TDesktopBitmap>(width, height, format);
}

} // namespace Vcl::Platform
