// A bitmap's memory sized from outside numbers (a compositor's mode): reckoned so that no
// size wraps, and refused with the library's message where it cannot be held.

#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <optional>
#include <string>

using namespace Vcl;

namespace {

TEST(BitmapLayout, RowsAlignedAndSizesThatPassAnIntRefused)
{
    const struct {
        const char* Name;
        int Width;
        int Height;
        TPixelFormat Format;
        std::optional<TBitmapLayout> Want;
    } cases[] = {
        {"an odd width, 32 bits", 641, 483, TPixelFormat::pf32bit, TBitmapLayout{2564, 2564u * 483}},
        {"24 bits padded to 4 bytes", 3, 2, TPixelFormat::pf24bit, TBitmapLayout{12, 24}},
        {"16 bits padded to 4 bytes", 1, 1, TPixelFormat::pf16bit, TBitmapLayout{4, 4}},
        {"the widest row an int holds", 536870911, 1, TPixelFormat::pf32bit, TBitmapLayout{2147483644, 2147483644}},
        {"a row of 2^31 bytes", 536870912, 1, TPixelFormat::pf32bit, std::nullopt},
        {"1073741825 pixels, a 32-bit stride of 4 bytes", 1073741825, 1, TPixelFormat::pf32bit, std::nullopt},
        {"24 bits past an int", 715827883, 1, TPixelFormat::pf24bit, std::nullopt},
        {"16 bits, past an int by the padding alone", 1073741823, 1, TPixelFormat::pf16bit, std::nullopt},
        {"16 bits, the last that fits", 1073741822, 1, TPixelFormat::pf16bit, TBitmapLayout{2147483644, 2147483644}},
        {"the largest size", INT_MAX, INT_MAX, TPixelFormat::pf32bit, std::nullopt},
        {"no width", 0, 5, TPixelFormat::pf32bit, std::nullopt},
        {"a negative height", 5, -1, TPixelFormat::pf32bit, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<TBitmapLayout> got = BitmapLayout(c.Width, c.Height, c.Format);
        ASSERT_EQ(got.has_value(), c.Want.has_value());
        if (got) {
            EXPECT_EQ(got->Stride, c.Want->Stride);
            EXPECT_EQ(got->Size, c.Want->Size);
        }
    }
    // Memory of more than 4 GiB where the address space takes it: the size is 64 bits wide.
    if (sizeof(size_t) == 8) {
        const auto large = BitmapLayout(65536, 32768, TPixelFormat::pf32bit);
        ASSERT_TRUE(large.has_value());
        EXPECT_EQ(large->Size, size_t{65536} * 4 * 32768);
    }
}

// Finding: a mode of 1073741825x1 made a bitmap of 4 bytes, into which its picture was then
// copied.
TEST(BitmapLayout, ABitmapTooLargeToHoldFailsWithTheLibrarysMessage)
{
    for (const int width : {1073741825, 536870912, INT_MAX}) {
        SCOPED_TRACE(std::to_string(width) + "x1");
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetWidth(width);
        try {
            bitmap.SetHeight(1);
            FAIL() << "such a bitmap cannot be held";
        } catch (const EOutOfResources& error) {
            EXPECT_EQ(ToUtf8(error.Message()), "Out of system resources");
        }
    }
}

} // namespace
