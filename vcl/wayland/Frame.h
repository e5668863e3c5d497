#pragma once

// What the compositor says of one copy of an output, in either protocol: the buffer it can
// fill, and how the copy went.

#include <cstdint>

namespace Vcl::Wayland {

struct TFrame {
    uint32_t Format = 0;        // the one taken, a Readable one
    uint32_t OfferedFormat = 0; // the first offered, for the message when none is readable
    bool HasFormat = false;
    bool HasOffer = false;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    bool Described = false; // every buffer kind announced
    bool YInvert = false;
    bool Ready = false;
    bool Failed = false;
};

} // namespace Vcl::Wayland
