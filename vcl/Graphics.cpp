/*
 * Implements bitmaps whose copies share one block of platform storage until one is written to.
 * Changing size or format replaces the storage, while assigning only adds an owner to it. Both
 * routes to writable pixels, the canvas handle and the writable row, go through Unshare first;
 * plain reading leaves the sharing alone. Storage exists only while both sizes are positive, so
 * rows may be asked for only then.
 */
#include "Graphics.h"

#include "Platform.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Vcl {

int BytesPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf16bit:
        return 2;
    case TPixelFormat::pf24bit:
        return 3;
    case TPixelFormat::pf32bit:
        break;
    }
    return 4;
}

std::optional<TBitmapLayout> BitmapLayout(int width, int height, TPixelFormat format)
{
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    const uint64_t row = static_cast<uint64_t>(width) * static_cast<uint64_t>(BytesPerPixel(format));
    // Rounds up to a multiple of 4: 5 pixels of 24 bits take 15 bytes, and (15 + 3) & ~3 gives 16.
    const uint64_t stride = (row + 3) & ~uint64_t{3};
    size_t size = 0;
    if (stride > static_cast<uint64_t>(INT_MAX) ||
        __builtin_mul_overflow(static_cast<size_t>(stride), static_cast<size_t>(height), &size) ||
        size > static_cast<size_t>(PTRDIFF_MAX)) {
        return std::nullopt;
    }
    return TBitmapLayout{static_cast<int>(stride), size};
}

Winapi::HDC TCanvas::Handle()
{
    bitmap_.Unshare();
    if (!bitmap_.storage_) {
        throw EInvalidOperation(u"Canvas does not allow drawing");
    }
    return static_cast<Winapi::HDC>(bitmap_.storage_->CanvasHandle());
}

TBitmap::TBitmap() : format_(Platform::ScreenPixelFormat()), canvas_(*this) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(int width)
{
    if (width != width_) {
        width_ = width;
        Resize();
    }
}

void TBitmap::SetHeight(int height)
{
    if (height != height_) {
        height_ = height;
        Resize();
    }
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format != format_) {
        format_ = format;
        Resize();
    }
}

// Drops the old pixels rather than scaling them; other owners keep theirs. Setting width 800 on an
// empty bitmap allocates nothing until the height follows.
void TBitmap::Resize()
{
    storage_.reset();
    if (width_ > 0 && height_ > 0) {
        storage_ = Platform::CreateBitmapStorage(width_, height_, format_);
    } else {
        width_ = std::max(width_, 0);
        height_ = std::max(height_, 0);
    }
}

// The canvas is left out because it stays bound to its own bitmap.
void TBitmap::Assign(const TBitmap& source)
{
    if (&source != this) {
        width_ = source.width_;
        height_ = source.height_;
        format_ = source.format_;
        storage_ = source.storage_;
    }
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    storage_->Settle();
    return storage_->Bits + static_cast<ptrdiff_t>(y) * storage_->Stride;
}

uint8_t* TBitmap::ScanLineForWriting(int y)
{
    // Must precede reading Bits, as it may replace the storage.
    Unshare();
    storage_->Settle();
    return storage_->Bits + static_cast<ptrdiff_t>(y) * storage_->Stride;
}

void TBitmap::Unshare()
{
    if (storage_ && storage_.use_count() > 1) {
        auto own = Platform::CreateBitmapStorage(width_, height_, format_);
        storage_->Settle();
        own->Settle();
        const size_t rowBytes = static_cast<size_t>(width_) * BytesPerPixel(format_);
        for (int y = 0; y < height_; ++y) {
            std::memcpy(own->Bits + static_cast<ptrdiff_t>(y) * own->Stride,
                        storage_->Bits + static_cast<ptrdiff_t>(y) * storage_->Stride, rowBytes);
        }
        // Swapped in only after the copy is complete, so a failed allocation leaves the shared
        // pixels in place.
        storage_ = std::move(own);
    }
}

void TPicture::SetBitmap(const TBitmap& source)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(source);
    // The old graphic lives until here, so the source may be the very bitmap this picture holds.
    graphic_ = std::move(bitmap);
}

} // namespace Vcl
