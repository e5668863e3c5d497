// The output layout's arithmetic that the Wayland readers and the portal's area rest on.

#include "vcl/screen/Geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Vcl::Desktop;

TOutputGeometry Output(int x, int y, int width, int height, int scale = 1)
{
    TOutputGeometry output;
    output.X = x;
    output.Y = y;
    output.Width = width;
    output.Height = height;
    output.Scale = scale;
    return output;
}

TOutputGeometry WithLogicalSize(TOutputGeometry output, int width, int height)
{
    output.LogicalWidth = width;
    output.LogicalHeight = height;
    output.Logical = true;
    return output;
}

TEST(Geometry, LogicalSizeIsXdgOutputsElseTheModeOverTheScale)
{
    const struct {
        const char* name;
        TOutputGeometry output;
        int width;
        int height;
    } cases[] = {
        {"scale 1", Output(0, 0, 1920, 1080), 1920, 1080},
        {"scale 2", Output(0, 0, 3840, 2160, 2), 1920, 1080},
        {"scale 3 of an odd mode, rounded down", Output(0, 0, 1001, 700, 3), 333, 233},
        {"no scale announced (0)", Output(0, 0, 800, 600, 0), 800, 600},
        {"xdg-output's fractional 1.5", WithLogicalSize(Output(0, 0, 3840, 2160, 2), 2560, 1440), 2560, 1440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TSize size = LogicalSize(c.output);
        EXPECT_EQ(size.Width, c.width);
        EXPECT_EQ(size.Height, c.height);
    }
}

TEST(Geometry, PrimaryIsTheOutputAtTheOriginElseTheFirst)
{
    const struct {
        const char* name;
        std::vector<TOutputGeometry> outputs;
        size_t primary;
    } cases[] = {
        {"one output", {Output(0, 0, 1920, 1080)}, 0},
        {"left of the origin, then at it", {Output(-1920, 0, 1920, 1080), Output(0, 0, 1280, 1024)}, 1},
        {"covering the origin from above and left", {Output(2000, 0, 800, 600), Output(-100, -50, 800, 600)}, 1},
        // Ends at the origin: (0,0) lies on the next output.
        {"ending at the origin", {Output(-1920, -1080, 1920, 1080), Output(0, 0, 640, 480)}, 1},
        {"the origin in no output", {Output(100, 0, 800, 600), Output(900, 0, 800, 600)}, 0},
        // Its mode reaches past the origin, its logical size at scale 2 does not.
        {"scale 2 at negative position", {Output(1000, 0, 800, 600), Output(-1500, 0, 2000, 1200, 2)}, 0},
        {"xdg-output's logical size decides",
         {Output(1000, 0, 800, 600), WithLogicalSize(Output(-1500, 0, 2000, 1200, 2), 1600, 900)},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrimaryOutput(c.outputs), c.primary);
    }
}

// A buffer of 3 × 2 pixels named a-f, row by row, as every transform shows it: the seen
// picture row by row, each row its pixels' names.
TEST(Geometry, EveryTransformMapsTheSeenPictureOntoItsBuffer)
{
    const char buffer[2][4] = {"abc", "def"};
    const struct {
        int transform;
        std::vector<std::string> seen;
    } cases[] = {
        {0, {"abc", "def"}},       // normal
        {1, {"da", "eb", "fc"}},   // 90
        {2, {"fed", "cba"}},       // 180
        {3, {"cf", "be", "ad"}},   // 270
        {4, {"cba", "fed"}},       // flipped
        {5, {"ad", "be", "cf"}},   // flipped 90
        {6, {"def", "abc"}},       // flipped 180
        {7, {"fc", "eb", "da"}},   // flipped 270
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("transform " + std::to_string(c.transform));
        TOutputGeometry output = Output(0, 0, 3, 2);
        output.Transform = c.transform;
        const TSize size = SeenSize(output);
        EXPECT_EQ(Turned(c.transform), size.Width == 2);
        ASSERT_EQ(size.Height, static_cast<int>(c.seen.size()));
        for (int y = 0; y < size.Height; ++y) {
            ASSERT_EQ(size.Width, static_cast<int>(c.seen[y].size()));
            std::string row;
            for (int x = 0; x < size.Width; ++x) {
                const TPoint in = BufferPixel(c.transform, {x, y}, size);
                ASSERT_TRUE(in.X >= 0 && in.X < 3 && in.Y >= 0 && in.Y < 2) << x << "," << y;
                row += buffer[in.Y][in.X];
            }
            EXPECT_EQ(row, c.seen[y]) << "row " << y;
        }
    }
}

TEST(Geometry, ClippingKeepsThePartOnTheSource)
{
    const struct {
        const char* name;
        TArea requested;
        TArea clipped;
    } cases[] = {
        {"inside", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"the whole source", {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"over the right and bottom edges", {600, 470, 100, 100}, {600, 470, 40, 10}},
        {"from a negative corner", {-5, -7, 20, 20}, {0, 0, 15, 13}},
        {"left of the source", {-50, 0, 50, 10}, {0, 0, 0, 10}},
        {"below the source", {0, 480, 10, 10}, {0, 480, 0, 0}},
        {"near the largest int", {2147483600, 0, 100, 10}, {2147483600, 0, 0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TArea clipped = ClipToSource(c.requested, 640, 480);
        const bool empty = clipped.Width == 0 || clipped.Height == 0;
        EXPECT_EQ(empty, c.clipped.Width == 0 || c.clipped.Height == 0);
        if (!empty) {
            EXPECT_EQ(clipped.X, c.clipped.X);
            EXPECT_EQ(clipped.Y, c.clipped.Y);
            EXPECT_EQ(clipped.Width, c.clipped.Width);
            EXPECT_EQ(clipped.Height, c.clipped.Height);
        }
    }
}

TEST(Geometry, PrimaryInTheWorkspacePicture)
{
    const std::vector<TOutputGeometry> sideBySide = {Output(-1280, -200, 1280, 1024), Output(0, 0, 3840, 2160, 2)};
    const struct {
        const char* name;
        std::optional<TArea> randr;
        std::vector<TOutputGeometry> outputs;
        size_t primary;
        TArea area;
    } cases[] = {
        {"one output", std::nullopt, {Output(0, 0, 1920, 1080)}, 0, {0, 0, 1920, 1080}},
        {"right of one above and left, at scale 2", std::nullopt, sideBySide, 1, {1280, 200, 1920, 1080}},
        {"the layout's top-left is not the primary's", std::nullopt,
         {Output(0, 0, 800, 600), Output(800, -300, 1024, 768)}, 0, {0, 300, 800, 600}},
        {"xdg-output's logical size", std::nullopt,
         {WithLogicalSize(Output(0, 0, 3840, 2160, 2), 2560, 1440), Output(2560, 0, 1920, 1080)}, 0,
         {0, 0, 2560, 1440}},
        {"RandR's primary where an X display has one", TArea{1920, 0, 1280, 1024}, sideBySide, 1,
         {1920, 0, 1280, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TArea area = PrimaryInWorkspace(c.randr, c.outputs, c.primary);
        EXPECT_EQ(area.X, c.area.X);
        EXPECT_EQ(area.Y, c.area.Y);
        EXPECT_EQ(area.Width, c.area.Width);
        EXPECT_EQ(area.Height, c.area.Height);
    }
}

} // namespace
