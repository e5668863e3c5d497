#pragma once

// The compositor's buffer into the bitmap's pixels: its pixel formats, the output's
// transform, rows stored bottom first. Pure, without the protocol, so that every format
// and transform can be tested without a compositor.

#include "../screen/PixelTarget.h"

#include <cstdint>

namespace Vcl::Wayland {

// Whether a buffer of this shared-memory format (wl_shm's code) can be read: 32-bit pixels
// of 8 or 10 bits a channel.
bool Readable(uint32_t format);
// Whether the format lies in memory as the bitmap does (blue, green, red, spare byte), so
// that the compositor may write into the bitmap itself.
bool BitmapOrder(uint32_t format);

// An output's picture as the compositor copied it.
struct TFilledBuffer {
    const uint8_t* Bits = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    uint32_t Format = 0; // a Readable one
    bool YInvert = false; // rows stored bottom first
};

// The target's rectangle of the output as it is seen, from the buffer in the panel's own
// orientation under the output's transform (wl_output's); the part of the rectangle off
// the output is left as it is.
void CopyToTarget(const TFilledBuffer& buffer, int transform, const Desktop::TPixelTarget& target);

// The target's rows in the reverse order: a picture the compositor wrote into the bitmap
// itself, bottom row first.
void FlipRows(const Desktop::TPixelTarget& target);

} // namespace Vcl::Wayland
