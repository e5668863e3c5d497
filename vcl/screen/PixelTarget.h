#pragma once

// Where a screen reader puts the pixels it reads: plain memory, rows from top to bottom.
// Readers see nothing of the library's bitmaps or device contexts.

#include "../Graphics.h"

#include <cstdint>

namespace Vcl::Desktop {

// Memory of a bitmap's pixels that the screen's owner (the X server, the compositor) can
// write into directly, so that the picture is never held twice. Made by a reader, and
// known only to it.
class TSharedPixels {
public:
    virtual ~TSharedPixels() = default;
    uint8_t* Bits = nullptr;
};

struct TPixelTarget {
    // The first pixel of the rectangle's top row; Height rows of Width pixels, Stride bytes
    // apart, in Format.
    uint8_t* Bits = nullptr;
    int Stride = 0;
    TPixelFormat Format = TPixelFormat::pf32bit;
    // The rectangle asked for, in the source's pixels (the primary monitor's, its top-left
    // at 0,0); parts of it off the source are left as they are.
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    // The reader's own shared memory when the target is all of it, Bits its start: the
    // screen's owner may then write the whole picture in place. Nothing otherwise.
    TSharedPixels* Shared = nullptr;

    uint8_t* Row(int row) const { return Bits + static_cast<ptrdiff_t>(row) * Stride; }
};

} // namespace Vcl::Desktop
