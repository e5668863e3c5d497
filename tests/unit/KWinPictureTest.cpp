// KWin's screenshot as its answer describes it and as the pipe delivers it.

#include "vcl/kwin/KWinPicture.h"
#include "vcl/kwin/KWinPipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <vector>

namespace {

using namespace Vcl::KWin;

TEST(KWinMetadata, TakenOrRefusedInWords)
{
    struct TCase {
        std::map<std::string, long long> Numbers;
        const char* Wrong; // a word the complaint holds; nullptr when the answer is good
    } cases[] = {
        {{{"format", 5}, {"width", 1280}, {"height", 720}, {"stride", 5120}, {"scale", 1}}, nullptr},
        {{{"format", 4}, {"width", 3}, {"height", 1}, {"stride", 16}}, nullptr},
        {{{"format", 6}, {"width", 1}, {"height", 1}, {"stride", 4}}, nullptr},
        {{{"format", 16}, {"width", 1}, {"height", 1}, {"stride", 4}}, nullptr},
        {{{"format", 13}, {"width", 1}, {"height", 1}, {"stride", 4}}, "QImage format 13"},
        {{{"format", 7}, {"width", 1}, {"height", 1}, {"stride", 4}}, "QImage format 7"},
        {{{"format", 5}, {"width", 1280}, {"height", 720}}, "no stride"},
        {{{"width", 1280}, {"height", 720}, {"stride", 5120}}, "no format"},
        {{{"format", 5}, {"width", 0}, {"height", 720}, {"stride", 5120}}, "0x720"},
        {{{"format", 5}, {"width", 1280}, {"height", -1}, {"stride", 5120}}, "1280x-1"},
        {{{"format", 5}, {"width", 1280}, {"height", 720}, {"stride", 5116}}, "too short"},
        // Numbers past an int (the answer's u, t and x), never wrapped into one.
        {{{"format", 5}, {"width", 1LL << 32 | 1}, {"height", 1}, {"stride", 4}}, "4294967297x1"},
        {{{"format", 5}, {"width", 1}, {"height", 1LL << 40}, {"stride", 4}}, "1x1099511627776"},
        {{{"format", 5}, {"width", 1}, {"height", 1}, {"stride", 1LL << 32}}, "4294967296 bytes are longer"},
        {{{"format", 5}, {"width", 1LL << 29}, {"height", 1}, {"stride", 1LL << 31}}, "536870912x1"},
    };
    for (const TCase& c : cases) {
        TKWinPicture picture;
        const std::string wrong = ParseKWinMetadata(c.Numbers, picture);
        if (c.Wrong == nullptr) {
            EXPECT_EQ(wrong, "");
            EXPECT_EQ(picture.Format, c.Numbers.at("format"));
            EXPECT_EQ(picture.Width, c.Numbers.at("width"));
            EXPECT_EQ(picture.Height, c.Numbers.at("height"));
            EXPECT_EQ(picture.Stride, c.Numbers.at("stride"));
        } else {
            EXPECT_NE(wrong.find(c.Wrong), std::string::npos) << wrong;
        }
    }
}

TEST(KWinMetadata, BytesEndAtTheLastPixel)
{
    EXPECT_EQ(KWinPictureBytes({5, 3, 2, 16}), 16u + 12u);
    EXPECT_EQ(KWinPictureBytes({5, 1280, 720, 5120}), 5120u * 720u);
    EXPECT_EQ(KWinPipeBytes({5, 3, 2, 16}), 32u);
    // The greatest picture the description may give, in 64 bits.
    EXPECT_EQ(KWinPipeBytes({5, INT_MAX / 4, INT_MAX, INT_MAX}), uint64_t{INT_MAX} * INT_MAX);
}

// A pipe holding `bytes` bytes of 0x11, its write end closed unless `keepOpen`; the read end
// non-blocking, as KWin's reader has it.
struct TPipe {
    int Read = -1;
    int Write = -1;
    TPipe(size_t bytes, bool keepOpen)
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        Read = ends[0];
        Write = ends[1];
        const std::vector<uint8_t> data(bytes, 0x11);
        EXPECT_EQ(write(Write, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        if (!keepOpen) {
            close(Write);
            Write = -1;
        }
    }
    ~TPipe()
    {
        close(Read);
        if (Write >= 0) {
            close(Write);
        }
    }
};

TEST(KWinPipe, EndsWithThePictureAndNoLater)
{
    // 3x2 pixels in rows of 16 bytes: whole from the last row's last pixel (28 bytes) to the
    // end of its padding (32); anything past that is not the picture's.
    const TKWinPicture picture{5, 3, 2, 16};
    struct TCase {
        size_t Bytes;
        bool KeepOpen;
        TPipeEnd End;
        uint64_t Came;
    } cases[] = {
        {32, false, TPipeEnd::Whole, 32}, {28, false, TPipeEnd::Whole, 28},  {27, false, TPipeEnd::Short, 27},
        {0, false, TPipeEnd::Short, 0},   {33, false, TPipeEnd::TooLong, 33}, {4096, false, TPipeEnd::TooLong, 33},
        {32, true, TPipeEnd::TimedOut, 32}, {5, true, TPipeEnd::TimedOut, 5},
    };
    for (const TCase& c : cases) {
        const TPipe pipe(c.Bytes, c.KeepOpen);
        std::vector<uint8_t> pixels;
        const TPipeResult read =
            ReadKWinPipe(pipe.Read, Vcl::Platform::TDeadline(std::chrono::milliseconds(50)), picture, pixels);
        EXPECT_EQ(read.End, c.End) << c.Bytes << " bytes";
        EXPECT_EQ(read.Came, c.Came) << c.Bytes << " bytes";
        if (c.End == TPipeEnd::Whole) {
            EXPECT_EQ(pixels, std::vector<uint8_t>(c.Bytes, 0x11));
        }
    }
}

// A description that claims a gigabyte takes no memory before the bytes come.
TEST(KWinPipe, MemoryGrowsWithWhatCame)
{
    const TPipe pipe(4096, false);
    std::vector<uint8_t> pixels;
    const TPipeResult read = ReadKWinPipe(pipe.Read, Vcl::Platform::TDeadline(std::chrono::seconds(10)),
                                          {5, 16384, 16384, 65536}, pixels);
    EXPECT_EQ(read.End, TPipeEnd::Short);
    EXPECT_EQ(read.Came, 4096u);
    EXPECT_LE(pixels.capacity(), size_t{2} << 20);
}

// A peer that never lets the pipe run dry (here /dev/zero, which always has bytes): the
// read ends past the picture's size, and by the deadline even while bytes keep coming.
TEST(KWinPipe, APeerThatWritesOn)
{
    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    const TKWinPicture picture{5, 1280, 720, 5120};
    std::vector<uint8_t> pixels;
    TPipeResult read = ReadKWinPipe(zero, Vcl::Platform::TDeadline(std::chrono::seconds(10)), picture, pixels);
    EXPECT_EQ(read.End, TPipeEnd::TooLong);
    EXPECT_EQ(read.Came, KWinPipeBytes(picture) + 1);
    EXPECT_LE(pixels.capacity(), KWinPipeBytes(picture));
    read = ReadKWinPipe(zero, Vcl::Platform::TDeadline(std::chrono::milliseconds(0)), picture, pixels);
    EXPECT_EQ(read.End, TPipeEnd::TimedOut);
    close(zero);
}

// A picture of 3x2 pixels in rows of 16 bytes (4 bytes of padding a row, which must not
// show), each pixel blue, green, red, alpha in memory; cut at (1, 0) to 2x2.
TEST(KWinPixels, EachFormatWithStrideAndOffset)
{
    const uint8_t padding = 0xEE;
    const std::vector<uint8_t> rows{
        1,  2,  3,  0xFF, 10, 20, 30, 0xFF, 200, 100, 50, 0xFF, padding, padding, padding, padding,
        7,  8,  9,  0xFF, 60, 40, 20, 0x80, 0,   0,   0,  0,    padding, padding, padding, padding,
    };
    struct TCase {
        long long Format;
        std::vector<uint8_t> Expected; // 2x2, rows of 8 bytes
    } cases[] = {
        // RGB32 and straight ARGB32: the channels as they are, alpha dropped.
        {QImageRgb32, {10, 20, 30, 0xFF, 200, 100, 50, 0xFF, 60, 40, 20, 0xFF, 0, 0, 0, 0xFF}},
        {QImageArgb32, {10, 20, 30, 0xFF, 200, 100, 50, 0xFF, 60, 40, 20, 0xFF, 0, 0, 0, 0xFF}},
        // Premultiplied: opaque pixels as they are, the others divided by alpha (rounded):
        // 60 * 255 / 128 = 119.5 -> 120, 40 -> 79.7 -> 80, 20 -> 39.8 -> 40; alpha 0 black.
        {QImageArgb32Premultiplied, {10, 20, 30, 0xFF, 200, 100, 50, 0xFF, 120, 80, 40, 0xFF, 0, 0, 0, 0xFF}},
        // The same bytes read as red, green, blue, alpha.
        {QImageRgbx8888, {30, 20, 10, 0xFF, 50, 100, 200, 0xFF, 20, 40, 60, 0xFF, 0, 0, 0, 0xFF}},
        {QImageRgba8888, {30, 20, 10, 0xFF, 50, 100, 200, 0xFF, 20, 40, 60, 0xFF, 0, 0, 0, 0xFF}},
        {QImageRgba8888Premultiplied, {30, 20, 10, 0xFF, 50, 100, 200, 0xFF, 40, 80, 120, 0xFF, 0, 0, 0, 0xFF}},
    };
    for (const TCase& c : cases) {
        const TKWinPicture picture{c.Format, 3, 2, 16};
        std::vector<uint8_t> out(2 * 8, 0x55);
        KWinPixelsToBitmap(picture, rows.data(), 1, 0, 2, 2, out.data(), 8);
        EXPECT_EQ(out, c.Expected) << "format " << c.Format;
    }
}

TEST(KWinPixels, PremultipliedSaturatesAndKeepsTheRowsApart)
{
    // A channel above its alpha (not a valid premultiplied pixel) stays at 255; the target's
    // rows are wider than the picture, and what lies beyond the copied pixels is untouched.
    const std::vector<uint8_t> pixel{200, 1, 0, 100};
    std::vector<uint8_t> out(12, 0x55);
    KWinPixelsToBitmap({QImageArgb32Premultiplied, 1, 1, 4}, pixel.data(), 0, 0, 1, 1, out.data(), 12);
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 3, 0, 0xFF, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
}

} // namespace
