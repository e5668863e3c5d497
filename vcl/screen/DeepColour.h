#pragma once

// Screens of 10 bits a channel (an X screen of depth 30, a compositor's 2-10-10-10
// buffers) reach a bitmap of 8 bits a channel by one rule, the same for every reader:
// a channel keeps its top 8 bits (v >> 2).
//
// Why the top bits and not rounding ((v * 255 + 511) / 1023): each 8-bit value then stands
// for four 10-bit values alike, where rounding gives 0 and 255 only two or three; an 8-bit
// picture that was widened to 10 bits, by a shift or by repeating its top bits as X servers
// and pixman do, comes back exactly; and it is one shift in a loop over millions of pixels.

#include <cstdint>

namespace Vcl::Desktop {

// The channel of 8 bits that a channel of 10 bits gives.
constexpr uint8_t EightBits(uint32_t tenBits)
{
    return static_cast<uint8_t>((tenBits & 0x3FF) >> 2);
}

// Where each channel lies in a pixel's 32-bit little-endian word; the top two bits are
// padding or alpha, which a screenshot does not keep.
struct TDeepLayout {
    int RedShift;
    int GreenShift;
    int BlueShift;
};

// X's depth 30 (masks 0x3FF00000, 0xFFC00, 0x3FF), XRGB2101010 and ARGB2101010.
inline constexpr TDeepLayout DeepRgb{20, 10, 0};
// The reverse order: XBGR2101010 and ABGR2101010.
inline constexpr TDeepLayout DeepBgr{0, 10, 20};

// One pixel into the bitmap's blue, green, red and spare byte.
inline void DeepToBitmap(const uint8_t* in, uint8_t* out, TDeepLayout layout)
{
    const uint32_t word = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                          static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    out[0] = EightBits(word >> layout.BlueShift);
    out[1] = EightBits(word >> layout.GreenShift);
    out[2] = EightBits(word >> layout.RedShift);
    out[3] = 0xFF;
}

inline void DeepRowToBitmap(const uint8_t* in, uint8_t* out, int count, TDeepLayout layout)
{
    for (int i = 0; i < count; ++i, in += 4, out += 4) {
        DeepToBitmap(in, out, layout);
    }
}

} // namespace Vcl::Desktop
