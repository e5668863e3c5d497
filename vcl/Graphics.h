#pragma once

#include "Classes.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace Vcl {
namespace Platform {
class TBitmapStorage;
}

enum class TPixelFormat {
    pf16bit, // 5-6-5 bits of red, green, blue in one little-endian word
    pf24bit, // blue, green, red bytes
    pf32bit, // blue, green, red bytes and one unused byte
};

int BytesPerPixel(TPixelFormat format);

// A bitmap's memory: rows 4-byte aligned, as device-independent bitmaps have them, as the
// X server lays out images for its 32-bit scanline pad, and as compositors hand out 32-bit
// buffers.
struct TBitmapLayout {
    int Stride = 0;
    size_t Size = 0;
};
// Nothing when a row's bytes pass what an int holds, or all rows what memory can address:
// no such bitmap can be made. Sizes come from outside (a compositor's mode), so they are
// reckoned in 64 bits and never wrap.
std::optional<TBitmapLayout> BitmapLayout(int width, int height, TPixelFormat format);

class TGraphic : public TObject {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() == 0 || Height() == 0; }
};

class TBitmap;

class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
    // The drawing context of the bitmap, for the system's transfers into it. Raises
    // EInvalidOperation "Canvas does not allow drawing" when none can be made.
    Winapi::HDC Handle();

private:
    TBitmap& bitmap_;
};

// A bitmap compatible with the screen. Copies share their pixels until one of them is
// drawn on, so handing a bitmap over costs no copy of the picture.
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Once both sizes are non-zero the bitmap holds a white picture of that size.
    void SetWidth(int width);
    void SetHeight(int height);
    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat format);

    void Assign(const TBitmap& source);
    // Row y of the picture, from the top; valid while the bitmap is unchanged.
    const uint8_t* ScanLine(int y) const;
    // The same row for writing; the pixels stop being shared.
    uint8_t* ScanLineForWriting(int y);
    TCanvas* Canvas() { return &canvas_; }

private:
    friend class TCanvas;
    void Resize();
    void Unshare();

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_;
    std::shared_ptr<Platform::TBitmapStorage> storage_;
    TCanvas canvas_;
};

class TPicture : public TObject {
public:
    TGraphic* Graphic() const { return graphic_.get(); }
    // Holds a bitmap of its own that shares the given one's pixels; whatever it held
    // before is released.
    void SetBitmap(const TBitmap& source);

private:
    std::unique_ptr<TGraphic> graphic_;
};

} // namespace Vcl
