// A picture resampled by area averaging: the mean of what each new pixel covers, parts of
// pixels by their share, and only the window asked for written.

#include "vcl/screen/AreaAverage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Vcl::Desktop;

// A grey picture of the given values, row by row, as 32-bit pixels.
std::vector<uint8_t> Grey(const std::vector<std::vector<int>>& rows)
{
    std::vector<uint8_t> bits;
    for (const auto& row : rows) {
        for (int value : row) {
            bits.insert(bits.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value),
                                     static_cast<uint8_t>(255 - value), 0});
        }
    }
    return bits;
}

// The window's grey values after the source went through, and whether every written
// pixel is grey with red 255 - blue and a spare byte of 0xFF.
std::vector<std::vector<int>> Resample(const std::vector<std::vector<int>>& source, TSize target, TArea window)
{
    const int width = static_cast<int>(source[0].size());
    const int height = static_cast<int>(source.size());
    const std::vector<uint8_t> bits = Grey(source);
    std::vector<uint8_t> out(static_cast<size_t>(window.Width) * window.Height * 4, 0x55);
    TPixelTarget view;
    view.Bits = out.data();
    view.Stride = window.Width * 4;
    view.X = window.X;
    view.Y = window.Y;
    view.Width = window.Width;
    view.Height = window.Height;
    TAreaAverage average({width, height}, target, view);
    for (int y = 0; y < height; ++y) {
        average.AddRow(bits.data() + static_cast<size_t>(y) * width * 4);
    }
    std::vector<std::vector<int>> values(window.Height, std::vector<int>(window.Width));
    for (int y = 0; y < window.Height; ++y) {
        for (int x = 0; x < window.Width; ++x) {
            const uint8_t* p = out.data() + (static_cast<size_t>(y) * window.Width + x) * 4;
            EXPECT_EQ(p[0], p[1]) << x << "," << y;
            EXPECT_EQ(p[2], 255 - p[0]) << x << "," << y;
            EXPECT_EQ(p[3], 0xFF) << x << "," << y;
            values[y][x] = p[0];
        }
    }
    return values;
}

TEST(AreaAverage, EachPixelIsTheMeanOfWhatItCovers)
{
    using TRows = std::vector<std::vector<int>>;
    const struct {
        const char* name;
        TRows source;
        TSize target;
        TArea window;
        TRows want;
    } cases[] = {
        {"the same size: as it is", {{1, 2, 3}, {4, 5, 6}}, {3, 2}, {0, 0, 3, 2}, {{1, 2, 3}, {4, 5, 6}}},
        {"halved: two by two", {{0, 10, 100, 200}, {20, 30, 100, 0}}, {2, 1}, {0, 0, 2, 1}, {{15, 100}}},
        // 3 to 2: the middle pixel is split, half of it to each side.
        {"three to two", {{0, 90, 180}}, {2, 1}, {0, 0, 2, 1}, {{30, 150}}},
        {"rounded to the nearest", {{0, 1, 1}}, {1, 1}, {0, 0, 1, 1}, {{1}}},
        {"doubled: each pixel four times", {{10, 200}}, {4, 2}, {0, 0, 4, 2}, {{10, 10, 200, 200}, {10, 10, 200, 200}}},
        // 2 to 3 rows: the middle row takes half of each.
        {"two rows to three", {{0}, {100}}, {1, 3}, {0, 0, 1, 3}, {{0}, {50}, {100}}},
        {"only the window", {{0, 10, 100, 200}, {20, 30, 100, 0}, {7, 7, 7, 7}, {9, 9, 9, 9}}, {2, 2}, {1, 1, 1, 1},
         {{8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resample(c.source, c.target, c.window), c.want);
    }
}

// A monitor at 1 beside one at 2 comes in the portal's picture at twice its size: an odd
// size and a long row lose nothing at the edges.
TEST(AreaAverage, TwiceTheSizeBackToItsOwn)
{
    const int width = 37;
    const int height = 5;
    std::vector<std::vector<int>> own(height, std::vector<int>(width));
    std::vector<std::vector<int>> doubled(height * 2, std::vector<int>(width * 2));
    for (int y = 0; y < height * 2; ++y) {
        for (int x = 0; x < width * 2; ++x) {
            own[y / 2][x / 2] = (x / 2 * 7 + y / 2 * 31) % 256;
            doubled[y][x] = own[y / 2][x / 2];
        }
    }
    EXPECT_EQ(Resample(doubled, {width, height}, {0, 0, width, height}), own);
}

} // namespace
