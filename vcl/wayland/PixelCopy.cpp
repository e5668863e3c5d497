#include "PixelCopy.h"

#include "../screen/DeepColour.h"
#include "../screen/Geometry.h"

#include <wayland-client-protocol.h>

#include <cstring>
#include <optional>
#include <vector>

namespace Vcl::Wayland {

namespace {

// The 8-bit formats a bitmap can take; wl_shm's codes are DRM fourccs but for these two.
constexpr uint32_t FormatXbgr8888 = 0x34324258; // 'XB24'
constexpr uint32_t FormatAbgr8888 = 0x34324241; // 'AB24'

// Where the channels lie in a format of 10 bits a channel; nothing for the 8-bit ones.
std::optional<Desktop::TDeepLayout> DeepLayout(uint32_t format)
{
    switch (format) {
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
        return Desktop::DeepRgb;
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010:
        return Desktop::DeepBgr;
    default:
        return std::nullopt;
    }
}

// One pixel of the buffer into the bitmap's blue, green, red and spare byte.
void PixelToBitmap(uint32_t format, const uint8_t* in, uint8_t* out)
{
    if (const auto deep = DeepLayout(format)) {
        Desktop::DeepToBitmap(in, out, *deep);
        return;
    }
    const bool swap = !BitmapOrder(format);
    out[0] = in[swap ? 2 : 0];
    out[1] = in[1];
    out[2] = in[swap ? 0 : 2];
    out[3] = in[3];
}

// A turned or mirrored output: pixel by pixel, each from where the transform keeps it.
void CopyTransformed(const TFilledBuffer& buffer, int transform, const Desktop::TPixelTarget& target)
{
    const Desktop::TSize seen = Desktop::Turned(transform) ? Desktop::TSize{buffer.Height, buffer.Width}
                                                           : Desktop::TSize{buffer.Width, buffer.Height};
    const Desktop::TArea clipped =
        Desktop::ClipToSource({target.X, target.Y, target.Width, target.Height}, seen.Width, seen.Height);
    for (int row = clipped.Y; row < clipped.Y + clipped.Height; ++row) {
        uint8_t* out = target.Row(row - target.Y);
        for (int column = clipped.X; column < clipped.X + clipped.Width; ++column) {
            Desktop::TPoint in = Desktop::BufferPixel(transform, {column, row}, seen);
            if (buffer.YInvert) {
                in.Y = buffer.Height - 1 - in.Y;
            }
            PixelToBitmap(buffer.Format, buffer.Bits + static_cast<ptrdiff_t>(in.Y) * buffer.Stride + in.X * 4,
                          out + static_cast<ptrdiff_t>(column - target.X) * 4);
        }
    }
}

} // namespace

bool Readable(uint32_t format)
{
    return BitmapOrder(format) || format == FormatXbgr8888 || format == FormatAbgr8888 || DeepLayout(format);
}

bool BitmapOrder(uint32_t format)
{
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
}

void CopyToTarget(const TFilledBuffer& buffer, int transform, const Desktop::TPixelTarget& target)
{
    if (transform != WL_OUTPUT_TRANSFORM_NORMAL) {
        CopyTransformed(buffer, transform, target);
        return;
    }
    // The common case row by row: the bitmap's own order a row at a time.
    const Desktop::TArea clipped =
        Desktop::ClipToSource({target.X, target.Y, target.Width, target.Height}, buffer.Width, buffer.Height);
    // Nothing of the rectangle on the output: its corner may lie anywhere, even where a
    // byte offset would pass an int.
    if (clipped.Width <= 0 || clipped.Height <= 0) {
        return;
    }
    const int left = clipped.X;
    const int top = clipped.Y;
    const int right = clipped.X + clipped.Width;
    const int bottom = clipped.Y + clipped.Height;
    const auto deep = DeepLayout(buffer.Format);
    for (int row = top; row < bottom; ++row) {
        const int from = buffer.YInvert ? buffer.Height - 1 - row : row;
        const uint8_t* in = buffer.Bits + static_cast<ptrdiff_t>(from) * buffer.Stride + left * 4;
        uint8_t* out = target.Row(row - target.Y) + (left - target.X) * 4;
        if (BitmapOrder(buffer.Format)) {
            std::memcpy(out, in, static_cast<size_t>(right - left) * 4);
        } else if (deep) {
            Desktop::DeepRowToBitmap(in, out, right - left, *deep);
        } else {
            for (int column = left; column < right; ++column, in += 4, out += 4) {
                PixelToBitmap(buffer.Format, in, out);
            }
        }
    }
}

void FlipRows(const Desktop::TPixelTarget& target)
{
    std::vector<uint8_t> row(static_cast<size_t>(target.Stride));
    for (int top = 0, bottom = target.Height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = target.Row(top);
        uint8_t* b = target.Row(bottom);
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
}

} // namespace Vcl::Wayland
