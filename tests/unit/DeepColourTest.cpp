// The rule that turns a screen of 10 bits a channel into the bitmap's 8 bits, shared by the
// X11 and Wayland readers: each channel keeps its top 8 bits.

#include "vcl/screen/DeepColour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Vcl::Desktop::TDeepLayout;

// A row of 1024 pixels in which every channel takes each of its 1024 values once, each
// channel in another order so that a channel read from its neighbour's place shows.
TEST(DeepColour, EveryValueOfEveryChannelInBothOrders)
{
    struct TCase {
        const char* name;
        TDeepLayout layout;
        int redShift; // as the formats' tables write them, apart from the code's constants
        int blueShift;
    };
    const TCase cases[] = {
        {"2-10-10-10 red first (X depth 30, XRGB2101010)", Vcl::Desktop::DeepRgb, 20, 0},
        {"2-10-10-10 blue first (XBGR2101010)", Vcl::Desktop::DeepBgr, 0, 20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int count = 1024;
        std::vector<uint8_t> in(count * 4);
        std::vector<uint8_t> out(count * 4, 0x5A);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t red = i;
            const uint32_t green = 1023 - i;
            const uint32_t blue = (i * 389) % 1024; // 389 is prime to 1024: every value once
            // Alpha or padding set: it must not leak into a channel.
            const uint32_t word = 3u << 30 | red << c.redShift | green << 10 | blue << c.blueShift;
            for (int b = 0; b < 4; ++b) {
                in[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
            }
        }
        Vcl::Desktop::DeepRowToBitmap(in.data(), out.data(), count, c.layout);
        for (uint32_t i = 0; i < count; ++i) {
            // 1024 values into 256: each 8-bit value takes the four 10-bit values that share
            // its top bits, 4v to 4v + 3.
            const auto top = [](uint32_t v) { return static_cast<int>(v * 256 / 1024); };
            ASSERT_EQ(out[i * 4 + 2], top(i)) << "red " << i;
            ASSERT_EQ(out[i * 4 + 1], top(1023 - i)) << "green " << (1023 - i);
            ASSERT_EQ(out[i * 4 + 0], top((i * 389) % 1024)) << "blue " << (i * 389) % 1024;
            ASSERT_EQ(out[i * 4 + 3], 0xFF);
        }
    }
}

// An 8-bit value widened to 10 bits, by a shift or by repeating its top bits (as X servers
// store a colour of 8 bits on a screen of 10), comes back as it was.
TEST(DeepColour, WidenedEightBitValuesComeBack)
{
    for (uint32_t v = 0; v < 256; ++v) {
        ASSERT_EQ(Vcl::Desktop::EightBits(v << 2), v);
        ASSERT_EQ(Vcl::Desktop::EightBits(v << 2 | v >> 6), v);
        ASSERT_EQ(Vcl::Desktop::EightBits(v << 2 | 3), v);
    }
}

} // namespace
