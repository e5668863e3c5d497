// The output layout's arithmetic that the Wayland readers and the portal's crop rest on.

#include "vcl/screen/Geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Vcl::Desktop;

// Transform and the logical size keep the defaults of TOutputGeometry, so LogicalSize has to work
// from the mode and scale unless WithLogicalSize is applied.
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

// Takes its output by value and returns the changed copy, so calls can be nested inside a table
// row; the mode's size and the scale stay as given.
TOutputGeometry WithLogicalSize(TOutputGeometry output, int width, int height)
{
    output.LogicalWidth = width;
    output.LogicalHeight = height;
    output.Logical = true;
    return output;
}

TEST(Geometry, LogicalSizeIsXdgOutputsElseTheModeOverTheScale)
{
    // Division drops the remainder: 1001 / 3 gives 333 and 700 / 3 gives 233. A scale of 0 counts
    // as 1 instead of being divided by. In the last row the mode over the scale would be 1920 x
    // 1080, so 2560 x 1440 shows that the announced logical size wins.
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
    // An output covers its left and top edges but not its right and bottom ones, and is measured
    // by its logical size. At x -1500 with a mode 2000 wide, scale 2 ends it at -500, short of the
    // origin, so the first output is chosen; a logical width of 1600 ends it at 100 and it is the
    // primary.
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
        // The compositor's numbers: a place and a negative size that wrap in 32 bits.
        {"a negative size at INT_MIN",
         {Output(std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), -5, -5), Output(0, 0, 640, 480)},
         1},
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
    // Four characters a row, because each literal brings its terminating zero; only columns 0 to 2
    // are pixels.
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
        // The mode is the buffer's size before turning, so SeenSize must give 2 x 3 for the odd
        // transforms and 3 x 2 for the even ones.
        TOutputGeometry output = Output(0, 0, 3, 2);
        output.Transform = c.transform;
        const TSize size = SeenSize(output);
        EXPECT_EQ(Turned(c.transform), size.Width == 2);
        ASSERT_EQ(size.Height, static_cast<int>(c.seen.size()));
        for (int y = 0; y < size.Height; ++y) {
            ASSERT_EQ(size.Width, static_cast<int>(c.seen[y].size()));
            std::string row;
            for (int x = 0; x < size.Width; ++x) {
                // The size handed over is that of the seen picture, not of the buffer. For
                // transform 1, seen pixel (0, 0) is 'd', so the answer has to be column 0, row 1
                // of the buffer.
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
    // The source is 640 x 480. From -5, -7 a 20 x 20 area loses what lies before zero and keeps 15
    // x 13. For x 2147483600 with a width of 100 the right edge is beyond the largest 32-bit int,
    // so a plain int addition would overflow.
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
        // An empty area has no meaningful place, so the two need only agree on being empty; which
        // side is zero and where the area lies is left open.
        EXPECT_EQ(empty, c.clipped.Width == 0 || c.clipped.Height == 0);
        if (!empty) {
            EXPECT_EQ(clipped.X, c.clipped.X);
            EXPECT_EQ(clipped.Y, c.clipped.Y);
            EXPECT_EQ(clipped.Width, c.clipped.Width);
            EXPECT_EQ(clipped.Height, c.clipped.Height);
        }
    }
}

// First the rectangle in layout units, then the size in pixels; their ratio is the monitor's
// scale, such as 2560 / 1280 = 2.
TWorkspaceMonitor Monitor(int x, int y, int layoutWidth, int layoutHeight, int width, int height)
{
    return {{x, y, layoutWidth, layoutHeight}, {width, height}};
}

// The portal's picture is the workspace in layout units times the greatest scale of its
// monitors; the primary's rectangle in it is found at the scale the picture itself has.
TEST(Geometry, PrimaryInTheWorkspacePicture)
{
    // A quarter turn: the 1920 x 1200 mode is seen as 1200 x 1920, which over the logical 800 x
    // 1280 is a scale of 1.5, not the announced 2.
    TOutputGeometry turned = WithLogicalSize(Output(0, 0, 1920, 1200, 2), 800, 1280);
    turned.Transform = 1;
    // The number after the monitors is the primary's index. In the resampled row the layout is
    // 1280 + 1920 = 3200 units wide, so a 6400 pixel picture has scale 2: the primary starts at
    // 1280 * 2 = 2560, takes 3840 x 2160 there and is brought back to its own 1920 x 1080. Offsets
    // count from the layout's top left corner, so a primary at 0 beside a monitor at -1920 starts
    // at 3840. A 2560 x 1200 picture of 1280 x 800 units has scale 2 across but 1.5 down, so
    // nothing matches.
    const struct {
        const char* name;
        TWorkspace workspace;
        TSize picture;
        std::optional<TArea> source;
        TSize target;
    } cases[] = {
        {"one monitor at 2", {{Monitor(0, 0, 1280, 800, 2560, 1600)}, 0}, {2560, 1600}, TArea{0, 0, 2560, 1600},
         {2560, 1600}},
        {"one monitor at 1.5", {{Monitor(0, 0, 1280, 800, 1920, 1200)}, 0}, {1920, 1200}, TArea{0, 0, 1920, 1200},
         {1920, 1200}},
        {"one monitor at 1.75", {{Monitor(0, 0, 1280, 800, 2240, 1400)}, 0}, {2240, 1400}, TArea{0, 0, 2240, 1400},
         {2240, 1400}},
        {"at 2, right of one at 1",
         {{Monitor(0, 0, 1920, 1080, 1920, 1080), Monitor(1920, 0, 1280, 720, 2560, 1440)}, 1}, {6400, 2160},
         TArea{3840, 0, 2560, 1440}, {2560, 1440}},
        {"at 1, right of one at 2: resampled from twice its size",
         {{Monitor(0, 0, 1280, 720, 2560, 1440), Monitor(1280, 0, 1920, 1080, 1920, 1080)}, 1}, {6400, 2160},
         TArea{2560, 0, 3840, 2160}, {1920, 1080}},
        {"at 1.25, right of one at 1", {{Monitor(0, 0, 1920, 1080, 1920, 1080), Monitor(1920, 0, 1280, 720, 1600, 900)}, 1},
         {4000, 1350}, TArea{2400, 0, 1600, 900}, {1600, 900}},
        // 2561 units at 1.5 are 3841.5 pixels, which the picture rounds to 3842: its scale is
        // then a little above 1.5, and the primary's left edge, at 1921.75, rounds to 1922.
        {"at 1.5, its left edge at half a pixel",
         {{Monitor(0, 0, 1281, 800, 1281, 800), Monitor(1281, 0, 1280, 800, 1920, 1200)}, 1}, {3842, 1200},
         TArea{1922, 0, 1920, 1200}, {1920, 1200}},
        {"turned, at 1.5", WorkspaceOf({turned}, 0), {1200, 1920}, TArea{0, 0, 1200, 1920}, {1200, 1920}},
        {"at 2, right of a negative position",
         {{Monitor(-1920, 0, 1920, 1080, 1920, 1080), Monitor(0, 0, 1280, 720, 2560, 1440)}, 1}, {6400, 2160},
         TArea{3840, 0, 2560, 1440}, {2560, 1440}},
        {"below the top of a taller one", {{Monitor(0, 0, 800, 600, 800, 600), Monitor(800, -300, 1024, 768, 1024, 768)}, 0},
         {1824, 900}, TArea{0, 300, 800, 600}, {800, 600}},
        {"physical layout: units are pixels",
         {{Monitor(0, 0, 2560, 1600, 2560, 1600), Monitor(2560, 0, 1920, 1080, 1920, 1080)}, 0}, {4480, 1600},
         TArea{0, 0, 2560, 1600}, {2560, 1600}},
        {"a picture at the layout's size: enlarged to the primary's own", {{Monitor(0, 0, 1280, 800, 2560, 1600)}, 0},
         {1280, 800}, TArea{0, 0, 1280, 800}, {2560, 1600}},
        {"the height at another scale than the width", {{Monitor(0, 0, 1280, 800, 2560, 1600)}, 0}, {2560, 1200},
         std::nullopt, {}},
        {"a monitor at INT_MIN: no overflow, no match",
         {{Monitor(std::numeric_limits<int>::min(), 0, 1, 1, 1, 1), Monitor(0, 0, 1920, 1080, 1920, 1080)}, 1},
         {1920, 1080}, std::nullopt, {}},
        {"an empty picture", {{Monitor(0, 0, 1280, 800, 2560, 1600)}, 0}, {0, 0}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TWorkspaceCrop> crop = PrimaryInPicture(c.workspace, c.picture);
        ASSERT_EQ(crop.has_value(), c.source.has_value());
        if (!crop) {
            continue;
        }
        EXPECT_EQ(crop->Source.X, c.source->X);
        EXPECT_EQ(crop->Source.Y, c.source->Y);
        EXPECT_EQ(crop->Source.Width, c.source->Width);
        EXPECT_EQ(crop->Source.Height, c.source->Height);
        EXPECT_EQ(crop->Target.Width, c.target.Width);
        EXPECT_EQ(crop->Target.Height, c.target.Height);
        // The widths suffice here because in each row the source and target differ in both
        // directions or in neither.
        EXPECT_EQ(crop->Resampled(), c.source->Width != c.target.Width);
    }
}

// XWayland's RandR rectangles are in units of its own: only their order says which output
// is the primary.
TEST(Geometry, RandrPrimaryFoundAmongTheOutputsByItsPlace)
{
    // The right-hand output comes first, so list order and place disagree and an index carried
    // over unchanged can give a wrong answer.
    const std::vector<TOutputGeometry> announcedRightFirst = {
        WithLogicalSize(Output(1280, 0, 1920, 1080), 1920, 1080),
        WithLogicalSize(Output(0, 0, 2560, 1440, 2), 1280, 720)};
    // Coordinates differ between the two lists, so the rank is matched: in the first row the
    // primary at x 2560 is the rightmost monitor, and the rightmost output is index 0. With three
    // monitors for two outputs the ranks cannot be paired and there is no answer.
    const struct {
        const char* name;
        std::vector<TArea> monitors;
        size_t primary;
        std::vector<TOutputGeometry> outputs;
        std::optional<size_t> output;
    } cases[] = {
        {"scaled by the greatest scale", {{0, 0, 2560, 1440}, {2560, 0, 3840, 2160}}, 1, announcedRightFirst, 0},
        {"unscaled, the left one", {{1280, 0, 1920, 1080}, {0, 0, 1280, 720}}, 1, announcedRightFirst, 1},
        {"stacked", {{0, 1440, 1920, 1080}, {0, 0, 2560, 1440}}, 0,
         {Output(0, 0, 1280, 720), Output(0, 720, 1920, 1080)}, 1},
        {"a monitor more than the outputs", {{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 10, 10}}, 0, announcedRightFirst,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputAtPlace(c.monitors, c.primary, c.outputs), c.output);
    }
}

} // namespace
