// A compositor's buffer into the bitmap: every readable format, every output transform,
// rows stored top or bottom first, on buffers of odd sizes with padded rows, into targets
// whose rectangle may reach off the output. And the buffer made for a copy from what the
// compositor says: its numbers checked in 64 bits, and kept when the compositor says more.

#include "vcl/posix/ErrorDomain.h"
#include "vcl/wayland/Errors.h"
#include "vcl/wayland/Frame.h"
#include "vcl/wayland/PixelCopy.h"

#include <wayland-client-protocol.h>

#include "ext-image-copy-capture-v1-client-protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Vcl::Desktop::TPixelTarget;
using Vcl::Wayland::TFilledBuffer;

struct TColour {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
};

// The pixel named by a letter; each channel differs between pixels and from the other
// channels, so that a pixel or a channel taken from the wrong place shows.
TColour ColourOf(char name)
{
    const int i = name - 'a';
    return {static_cast<uint8_t>(0x11 + i * 0x10), static_cast<uint8_t>(0x83 + i * 7), static_cast<uint8_t>(0xF2 - i * 9)};
}

// A spare byte of its own for each pixel: the 8-bit formats keep it as it is.
uint8_t SpareOf(char name)
{
    return static_cast<uint8_t>(0x40 + (name - 'a'));
}

struct TFormat {
    const char* Name;
    uint32_t Code;
    bool Deep;
    bool RedFirst; // red in the low byte (8 bits) or the low bits (10 bits)
};

const TFormat Formats[] = {
    {"XRGB8888", WL_SHM_FORMAT_XRGB8888, false, false},
    {"ARGB8888", WL_SHM_FORMAT_ARGB8888, false, false},
    {"XBGR8888", WL_SHM_FORMAT_XBGR8888, false, true},
    {"ABGR8888", WL_SHM_FORMAT_ABGR8888, false, true},
    {"XRGB2101010", WL_SHM_FORMAT_XRGB2101010, true, false},
    {"ARGB2101010", WL_SHM_FORMAT_ARGB2101010, true, false},
    {"XBGR2101010", WL_SHM_FORMAT_XBGR2101010, true, true},
    {"ABGR2101010", WL_SHM_FORMAT_ABGR2101010, true, true},
};

// The pixel as the format's little-endian word lays it in memory.
std::array<uint8_t, 4> Encode(const TFormat& format, char name)
{
    const TColour c = ColourOf(name);
    if (!format.Deep) {
        const uint8_t low = format.RedFirst ? c.Red : c.Blue;
        const uint8_t high = format.RedFirst ? c.Blue : c.Red;
        return {low, c.Green, high, SpareOf(name)};
    }
    // Ten bits a channel whose two low bits the bitmap drops; the top two bits (alpha or
    // padding) set, as they must not reach a channel.
    const uint32_t red = static_cast<uint32_t>(c.Red) << 2 | 3;
    const uint32_t green = static_cast<uint32_t>(c.Green) << 2 | 1;
    const uint32_t blue = static_cast<uint32_t>(c.Blue) << 2 | 2;
    const uint32_t word = 3u << 30 | (format.RedFirst ? blue : red) << 20 | green << 10 | (format.RedFirst ? red : blue);
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

// The bitmap's blue, green, red and spare byte for the pixel.
std::array<uint8_t, 4> Expected(const TFormat& format, char name)
{
    const TColour c = ColourOf(name);
    return {c.Blue, c.Green, c.Red, format.Deep ? uint8_t{0xFF} : SpareOf(name)};
}

// A buffer's rows, top first, as the compositor's panel holds them, and the picture that
// each transform shows of it, row by row.
struct TPicture {
    std::vector<std::string> Buffer;
    std::vector<std::string> Seen[8];
};

const TPicture Pictures[] = {
    {{"abc", "def"},
     {
         {"abc", "def"},      // normal
         {"da", "eb", "fc"},  // 90
         {"fed", "cba"},      // 180
         {"cf", "be", "ad"},  // 270
         {"cba", "fed"},      // flipped
         {"ad", "be", "cf"},  // flipped 90
         {"def", "abc"},      // flipped 180
         {"fc", "eb", "da"},  // flipped 270
     }},
    {{"a"}, {{"a"}, {"a"}, {"a"}, {"a"}, {"a"}, {"a"}, {"a"}, {"a"}}},
};

constexpr uint8_t Untouched = 0x5A;
constexpr uint8_t BufferPadding = 0xEE;

TEST(PixelCopy, EveryFormatTransformAndRowOrder)
{
    struct TRectangle {
        const char* Name;
        int X, Y, Width, Height; // a width or height of 0: the whole seen picture
    };
    const TRectangle rectangles[] = {
        {"the whole output", 0, 0, 0, 0},
        {"a rectangle reaching off the output's bottom-right", 1, 1, 3, 2},
    };
    for (const TPicture& picture : Pictures) {
        const int width = static_cast<int>(picture.Buffer[0].size());
        const int height = static_cast<int>(picture.Buffer.size());
        for (const TFormat& format : Formats) {
            for (int transform = 0; transform < 8; ++transform) {
                for (const bool yInvert : {false, true}) {
                    for (const TRectangle& rectangle : rectangles) {
                        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + format.Name +
                                     ", transform " + std::to_string(transform) +
                                     (yInvert ? ", bottom row first, " : ", top row first, ") + rectangle.Name);
                        // Rows padded, and stored bottom first where y-inverted.
                        const int bufferStride = width * 4 + 8;
                        std::vector<uint8_t> bits(static_cast<size_t>(bufferStride) * height, BufferPadding);
                        for (int y = 0; y < height; ++y) {
                            const int stored = yInvert ? height - 1 - y : y;
                            for (int x = 0; x < width; ++x) {
                                const auto pixel = Encode(format, picture.Buffer[y][x]);
                                std::copy(pixel.begin(), pixel.end(),
                                          bits.begin() + static_cast<ptrdiff_t>(stored) * bufferStride + x * 4);
                            }
                        }
                        const std::vector<std::string>& seen = picture.Seen[transform];
                        const int seenHeight = static_cast<int>(seen.size());
                        const int seenWidth = static_cast<int>(seen[0].size());

                        TPixelTarget target;
                        target.X = rectangle.X;
                        target.Y = rectangle.Y;
                        target.Width = rectangle.Width != 0 ? rectangle.Width : seenWidth;
                        target.Height = rectangle.Height != 0 ? rectangle.Height : seenHeight;
                        target.Stride = target.Width * 4 + 4;
                        std::vector<uint8_t> out(static_cast<size_t>(target.Stride) * target.Height, Untouched);
                        target.Bits = out.data();

                        const TFilledBuffer buffer{bits.data(), width, height, bufferStride, format.Code, yInvert};
                        Vcl::Wayland::CopyToTarget(buffer, transform, target);

                        for (int y = 0; y < target.Height; ++y) {
                            for (int x = 0; x < target.Stride / 4; ++x) {
                                const int seenX = target.X + x;
                                const int seenY = target.Y + y;
                                std::array<uint8_t, 4> want{Untouched, Untouched, Untouched, Untouched};
                                if (x < target.Width && seenX < seenWidth && seenY < seenHeight) {
                                    want = Expected(format, seen[seenY][seenX]);
                                }
                                const uint8_t* got = out.data() + static_cast<ptrdiff_t>(y) * target.Stride + x * 4;
                                EXPECT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}), want)
                                    << "target pixel " << x << "," << y;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(PixelCopy, WhichFormatsAreRead)
{
    const struct {
        const char* Name;
        uint32_t Code;
        bool Readable;
        bool BitmapOrder;
    } cases[] = {
        {"XRGB8888", WL_SHM_FORMAT_XRGB8888, true, true},
        {"ARGB8888", WL_SHM_FORMAT_ARGB8888, true, true},
        {"XBGR8888", WL_SHM_FORMAT_XBGR8888, true, false},
        {"ABGR8888", WL_SHM_FORMAT_ABGR8888, true, false},
        {"XRGB2101010", WL_SHM_FORMAT_XRGB2101010, true, false},
        {"ABGR2101010", WL_SHM_FORMAT_ABGR2101010, true, false},
        {"RGB565: 16 bits a pixel", WL_SHM_FORMAT_RGB565, false, false},
        {"RGB888: 24 bits a pixel", WL_SHM_FORMAT_RGB888, false, false},
        {"RGBX8888: the spare byte low", WL_SHM_FORMAT_RGBX8888, false, false},
        {"XRGB16161616F: 64 bits a pixel", WL_SHM_FORMAT_XRGB16161616F, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Vcl::Wayland::Readable(c.Code), c.Readable);
        EXPECT_EQ(Vcl::Wayland::BitmapOrder(c.Code), c.BitmapOrder);
    }
}

// A picture the compositor wrote into the bitmap bottom row first: the rows, padding and
// all, in the reverse order; the middle row of an odd count stays.
TEST(PixelCopy, FlipRowsReversesTheRows)
{
    for (const int height : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(height) + " rows");
        constexpr int stride = 3 * 4 + 4;
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * height);
        for (size_t i = 0; i < bits.size(); ++i) {
            bits[i] = static_cast<uint8_t>(i);
        }
        const std::vector<uint8_t> before = bits;
        TPixelTarget target;
        target.Bits = bits.data();
        target.Stride = stride;
        target.Width = 3;
        target.Height = height;
        Vcl::Wayland::FlipRows(target);
        for (int y = 0; y < height; ++y) {
            const auto row = before.begin() + static_cast<ptrdiff_t>(height - 1 - y) * stride;
            EXPECT_TRUE(std::equal(row, row + stride, bits.begin() + static_cast<ptrdiff_t>(y) * stride))
                << "row " << y;
        }
    }
}

using Vcl::Wayland::TBufferLayout;
using Vcl::Wayland::TFrame;

// What a copy's buffer comes to, or the failure that ends the copy.
struct TLayoutCase {
    const char* Name;
    uint32_t Width, Height, Stride; // as the compositor sends them; stride 0: ours to choose
    int ModeWidth, ModeHeight;
    int Error; // a Vcl::Wayland::TError, or 0
    int WantStride;
    size_t WantSize;
};

TEST(FrameLayout, TheCompositorsNumbersCheckedNeverWrapped)
{
    using namespace Vcl::Wayland;
    const TLayoutCase cases[] = {
        {"image copy capture: 4 bytes a pixel", 641, 483, 0, 641, 483, 0, 2564, 2564u * 483},
        {"screencopy: padded rows", 641, 483, 2624, 641, 483, 0, 2624, 2624u * 483},
        {"just under 2 GiB", 32768, 16383, 0, 32768, 16383, 0, 131072, 131072u * 16383},
        {"1073741825 pixels a row: 4 bytes in 32 bits", 1073741825, 1, 0, 1073741825, 1, ErrorTooLarge, 0, 0},
        {"screencopy's stride for them, wrapped", 1073741825, 1, 4, 1073741825, 1, ErrorSizeChanged, 0, 0},
        {"2 GiB and a row", 32768, 16385, 0, 32768, 16385, ErrorTooLarge, 0, 0},
        {"a stride of 2^31", 641, 483, 0x80000000u, 641, 483, ErrorTooLarge, 0, 0},
        {"a stride an int takes for -1", 641, 1, 0xFFFFFFFFu, 641, 1, ErrorTooLarge, 0, 0},
        {"a row too narrow", 641, 483, 2560, 641, 483, ErrorSizeChanged, 0, 0},
        {"another width than the mode's", 657, 483, 0, 641, 483, ErrorSizeChanged, 0, 0},
        {"a width an int takes for negative", 0xFFFFFD7Fu, 483, 0, 641, 483, ErrorSizeChanged, 0, 0},
        {"no size at all", 0, 0, 0, 641, 483, ErrorSizeChanged, 0, 0},
    };
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrame frame;
        frame.Format = WL_SHM_FORMAT_XBGR8888;
        frame.Width = c.Width;
        frame.Height = c.Height;
        frame.Stride = c.Stride;
        TBufferLayout layout;
        const std::error_code error = LayoutBuffer(frame, c.ModeWidth, c.ModeHeight, layout);
        EXPECT_EQ(error ? Vcl::Platform::DomainValue(error) : 0, c.Error) << error.message();
        if (!error) {
            EXPECT_EQ(layout.Width, c.ModeWidth);
            EXPECT_EQ(layout.Height, c.ModeHeight);
            EXPECT_EQ(layout.Stride, c.WantStride);
            EXPECT_EQ(layout.Size, c.WantSize);
            EXPECT_EQ(layout.Format, uint32_t{WL_SHM_FORMAT_XBGR8888});
        }
    }
}

// Image copy capture sends a new batch of constraints when the output changes, also right
// after a frame's "ready": the batch replaces the old description and marks the copy under
// way as made for the old one. wlr-screencopy's later buffer events change nothing.
TEST(FrameLayout, ConstraintsAfterADescriptionRenewIt)
{
    using namespace Vcl::Wayland;
    TFrame frame;
    SessionShmFormat(frame, WL_SHM_FORMAT_XBGR8888);
    SessionBufferSize(frame, 641, 483);
    SessionDone(frame);
    EXPECT_TRUE(frame.Described);
    EXPECT_FALSE(frame.Renewed);
    TBufferLayout made;
    ASSERT_FALSE(LayoutBuffer(frame, 641, 483, made));

    frame.Ready = true;
    SessionBufferSize(frame, 10000, 483);
    EXPECT_TRUE(frame.Renewed);
    EXPECT_FALSE(frame.Described) << "a batch is complete only with its done";
    EXPECT_FALSE(frame.HasFormat) << "the old batch's format does not carry over";
    SessionShmFormat(frame, WL_SHM_FORMAT_RGB565);
    SessionDone(frame);
    EXPECT_FALSE(frame.HasFormat);
    EXPECT_EQ(frame.OfferedFormat, uint32_t{WL_SHM_FORMAT_RGB565});
    TBufferLayout renewed;
    EXPECT_EQ(Vcl::Platform::DomainValue(LayoutBuffer(frame, 641, 483, renewed)), ErrorSizeChanged);

    ForgetCopy(frame);
    EXPECT_FALSE(frame.Ready || frame.Renewed || frame.Failed);
    EXPECT_TRUE(frame.Described);
    EXPECT_EQ(frame.Width, 10000u);

    // A batch may begin with any of its events.
    TFrame dmabuf;
    SessionBufferSize(dmabuf, 641, 483);
    SessionDone(dmabuf);
    SessionOtherConstraint(dmabuf);
    EXPECT_TRUE(dmabuf.Renewed);
    EXPECT_EQ(dmabuf.Width, 0u);

    // The frame failed for its constraints: tried again; for any other reason: failed.
    TFrame constraints;
    ImageCopyFailed(constraints, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS);
    EXPECT_TRUE(constraints.Renewed);
    EXPECT_FALSE(constraints.Failed);
    TFrame unknown;
    ImageCopyFailed(unknown, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_UNKNOWN);
    EXPECT_TRUE(unknown.Failed);
    EXPECT_FALSE(unknown.Renewed);

    TFrame screencopy;
    ScreencopyBuffer(screencopy, WL_SHM_FORMAT_RGB565, 641, 483, 1282);
    ScreencopyBuffer(screencopy, WL_SHM_FORMAT_XRGB8888, 641, 483, 2624);
    ScreencopyBuffer(screencopy, WL_SHM_FORMAT_XRGB8888, 10000, 483, 40000);
    EXPECT_EQ(screencopy.Format, uint32_t{WL_SHM_FORMAT_XRGB8888});
    EXPECT_EQ(screencopy.Width, 641u);
    EXPECT_EQ(screencopy.Stride, 2624u);
    EXPECT_EQ(screencopy.OfferedFormat, uint32_t{WL_SHM_FORMAT_RGB565});
    EXPECT_FALSE(screencopy.Renewed);
}

} // namespace
