// A rectangle of a PNG file read into 32-bit rows, whatever kind of PNG it is, and the
// failures' words for files that cannot give one.

#include "vcl/screen/PngFile.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Vcl::Desktop::ReadPngFile;
using Vcl::Desktop::TPixelTarget;
using Vcl::Desktop::TArea;
using Vcl::Desktop::TPngResult;
using Vcl::Desktop::TSize;
using Vcl::Desktop::TWorkspaceCrop;

// Channels in the order red, green, blue, while the reader's rows hold blue, green, red and a
// spare byte, so the checks compare p[0] with b and p[2] with r.
struct TRgb {
    uint8_t r, g, b;
};

// A picture whose every pixel differs from its neighbours in each channel.
TRgb Colour(int x, int y)
{
    // Pixel (3, 2) is 63, 65, 43. In tall pictures the green wraps modulo 256, which does no harm
    // because the writer and the checks both call this function.
    return {static_cast<uint8_t>(x * 20 + 3), static_cast<uint8_t>(y * 30 + 5), static_cast<uint8_t>(x * 7 + y * 11)};
}

// The two colours of the palette picture, in a chequer.
TRgb Chequer(int x, int y)
{
    // Must agree with the palette and the bits in Write: an even x + y is index 0, an odd one
    // index 1.
    return (x + y) % 2 == 0 ? TRgb{200, 10, 60} : TRgb{5, 250, 128};
}

enum class TKind { Rgb, Rgba, Grey16, Palette1 };

// Write makes a real file with libpng, and the tests read it back with ReadPngFile, working out
// the wanted pixels from Colour or Chequer again. A pattern changed on one side has to be changed
// on the other.
class PngFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("kadrix-png-test-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Adam7-interlaced where asked: its passes are read apart and put together.
    std::string Write(TKind kind, int width, int height, bool interlaced = false)
    {
        // The size is not part of the name, so a second picture of the same kind and interlacing
        // overwrites the first. The tests read each picture before they write the next one.
        const std::string path =
            (folder_ / ("picture" + std::to_string(static_cast<int>(kind)) + (interlaced ? "i" : "") + ".png")).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a string.
        EXPECT_NE(file, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        int colourType = PNG_COLOR_TYPE_RGB;
        int depth = 8;
        // Counts the bytes set aside for a pixel in the row buffers, not the PNG's channels:
        // 16-bit grey has one channel of two bytes. The palette keeps 3, more than its single bit
        // needs: 13 pixels get 39 bytes and use 2.
        int channels = 3;
        if (kind == TKind::Rgba) {
            colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            channels = 4;
        } else if (kind == TKind::Grey16) {
            colourType = PNG_COLOR_TYPE_GRAY;
            depth = 16;
            channels = 2;
        } else if (kind == TKind::Palette1) {
            colourType = PNG_COLOR_TYPE_PALETTE;
            depth = 1;
        }
        png_set_IHDR(png, info, width, height, depth, colourType,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[2] = {{200, 10, 60}, {5, 250, 128}};
        if (kind == TKind::Palette1) {
            png_set_PLTE(png, info, palette, 2);
        }
        // What desktops' pictures carry beside the pixels, which the reader passes over.
        char software[] = "Software", program[] = "kadrix's tests", comment[] = "Comment", words[] = "zipped words";
        png_text text[2] = {};
        text[0] = {PNG_TEXT_COMPRESSION_NONE, software, program, sizeof program - 1};
        text[1] = {PNG_TEXT_COMPRESSION_zTXt, comment, words, sizeof words - 1};
        png_set_text(png, info, text, 2);
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        // Writes the header, palette and the other chunks set so far, so the calls that set them
        // have to come before it.
        png_write_info(png, info);
        // Zero-filled, which the palette kind relies on: it sets the bits for index 1 and leaves
        // the others at index 0.
        std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(static_cast<size_t>(width) * channels));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const TRgb c = Colour(x, y);
                uint8_t* p = rows[y].data() + static_cast<size_t>(x) * channels;
                if (kind == TKind::Grey16) {
                    // Big-endian 16 bits: the top byte is the 8-bit value, the bottom one repeats it.
                    p[0] = c.r;
                    p[1] = c.r;
                } else if (kind == TKind::Palette1) {
                    if ((x + y) % 2 != 0) {
                        // The leftmost pixel sits in the highest bit: x = 9 goes to byte 1 as 0x80
                        // >> 1 = 0x40.
                        rows[y][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    }
                } else {
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                    if (channels == 4) {
                        p[3] = static_cast<uint8_t>(x * 31); // any alpha: not kept
                    }
                }
            }
        }
        std::vector<png_bytep> pointers;
        for (auto& row : rows) {
            pointers.push_back(row.data());
        }
        // Takes the picture as an array of row pointers and, for Adam7, goes over the rows once
        // for each pass, so all of them must be in memory by now.
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Closing flushes the stream; before that the reader could find a cut-off file.
        std::fclose(file);
        return path;
    }

    fs::path folder_;
};

// The rectangle is read into the middle of a larger buffer; around it nothing changes.
TEST_F(PngFile, EveryKindIntoBlueGreenRedAndSpareByte)
{
    const struct {
        const char* name;
        TKind kind;
        bool interlaced;
        int width, height;
        // The rectangle in the picture's own pixels; where it lands in memory is set by Margin
        // below.
        int x, y, areaWidth, areaHeight;
    } cases[] = {
        {"RGB, whole", TKind::Rgb, false, 7, 5, 0, 0, 7, 5},
        {"RGB, the last row and column", TKind::Rgb, false, 7, 5, 6, 4, 1, 1},
        {"RGBA interlaced, inside", TKind::Rgba, true, 11, 9, 3, 2, 5, 6},
        {"RGBA interlaced, whole", TKind::Rgba, true, 11, 9, 0, 0, 11, 9},
        {"RGBA interlaced, the top rows of a tall one", TKind::Rgba, true, 5, 40, 1, 0, 3, 2},
        {"RGB interlaced, the bottom right corner", TKind::Rgb, true, 11, 9, 9, 7, 2, 2},
        {"RGB interlaced, one column", TKind::Rgb, true, 1, 9, 0, 0, 1, 9},
        {"grey of 16 bits, full rows", TKind::Grey16, false, 6, 4, 0, 1, 6, 2},
        {"palette of 1 bit, inside", TKind::Palette1, false, 13, 3, 4, 0, 9, 3},
        {"palette of 1 bit interlaced, inside", TKind::Palette1, true, 13, 10, 4, 1, 9, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.kind, c.width, c.height, c.interlaced);
        constexpr int Margin = 2;
        // Wider than the rectangle by both margins, so a reader that steps by its width instead of
        // the stride spoils the 0x55 bytes. The first case has 7 + 4 pixels, a stride of 44.
        const int stride = (c.areaWidth + 2 * Margin) * 4;
        std::vector<uint8_t> memory(static_cast<size_t>(stride) * (c.areaHeight + 2 * Margin), 0x55);
        TPixelTarget target;
        // Skips two rows and two pixels: with a stride of 44, byte 96 of the buffer is the
        // rectangle's first.
        target.Bits = memory.data() + Margin * stride + Margin * 4;
        target.Stride = stride;
        target.X = c.x;
        target.Y = c.y;
        target.Width = c.areaWidth;
        target.Height = c.areaHeight;
        const TPngResult read = ReadPngFile(path, target);
        // A result converts to true when the read failed, so false is success here.
        ASSERT_FALSE(read) << read.Detail;
        for (int y = 0; y < c.areaHeight + 2 * Margin; ++y) {
            for (int x = 0; x < c.areaWidth + 2 * Margin; ++x) {
                const uint8_t* p = memory.data() + static_cast<size_t>(y) * stride + x * 4;
                // Back to the rectangle's coordinates; the left and top margins come out negative.
                const int ax = x - Margin;
                const int ay = y - Margin;
                if (ax < 0 || ay < 0 || ax >= c.areaWidth || ay >= c.areaHeight) {
                    ASSERT_TRUE(p[0] == 0x55 && p[1] == 0x55 && p[2] == 0x55 && p[3] == 0x55) << x << "," << y;
                    continue;
                }
                TRgb want = c.kind == TKind::Palette1 ? Chequer(c.x + ax, c.y + ay) : Colour(c.x + ax, c.y + ay);
                if (c.kind == TKind::Grey16) {
                    // The grey file stores just the red of Colour, which is then wanted in all
                    // three channels.
                    want = {want.r, want.r, want.r};
                }
                ASSERT_EQ(p[0], want.b) << ax << "," << ay;
                ASSERT_EQ(p[1], want.g) << ax << "," << ay;
                ASSERT_EQ(p[2], want.r) << ax << "," << ay;
                // Holds for the RGBA pictures too, whose column 0 was written with alpha 0: the
                // colour comes back unchanged and the alpha is replaced.
                ASSERT_EQ(p[3], 0xFF) << ax << "," << ay;
            }
        }
    }
}

// The portal's way: a crop chosen from the picture's size, taken as it is where its size is
// the target's and averaged where not; the window asked for is a part of the target.
TEST_F(PngFile, ACropChosenFromThePictureSize)
{
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const std::string path = Write(TKind::Rgb, 9, 6, interlaced);
        const struct {
            const char* name;
            // The source is in the picture's pixels, the size is what the source is scaled to, and
            // the window is a part of that scaled size.
            TArea source;
            TSize size;
            TArea window;
        } cases[] = {
            {"as it is, a part of it", {3, 2, 5, 4}, {5, 4}, {1, 1, 3, 2}},
            {"halved", {1, 0, 8, 6}, {4, 3}, {0, 0, 4, 3}},
            {"halved, a part of it", {1, 0, 8, 6}, {4, 3}, {2, 1, 2, 2}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<uint8_t> memory(static_cast<size_t>(c.window.Width) * c.window.Height * 4);
            TPixelTarget target;
            target.Bits = memory.data();
            target.Stride = c.window.Width * 4;
            target.X = c.window.X;
            target.Y = c.window.Y;
            target.Width = c.window.Width;
            target.Height = c.window.Height;
            TSize seen;
            const TPngResult read = ReadPngFile(
                path,
                [&](TSize picture, std::string&) {
                    // Kept to show that the chooser is told the picture's real size, 9x6, on which
                    // a crop would be based.
                    seen = picture;
                    return std::optional<TWorkspaceCrop>({c.source, c.size});
                },
                target);
            ASSERT_FALSE(read) << read.Detail;
            EXPECT_EQ(seen.Width, 9);
            EXPECT_EQ(seen.Height, 6);
            // Whole-number division, so a new case needs a source that is an exact multiple of its
            // size: 8x6 to 4x3 gives 2 and 2, an unscaled one 1 and 1.
            const int scaleX = c.source.Width / c.size.Width;
            const int scaleY = c.source.Height / c.size.Height;
            for (int y = 0; y < c.window.Height; ++y) {
                for (int x = 0; x < c.window.Width; ++x) {
                    int sum[3] = {0, 0, 0};
                    for (int dy = 0; dy < scaleY; ++dy) {
                        for (int dx = 0; dx < scaleX; ++dx) {
                            // Each target pixel stands for a block of scaleX by scaleY picture
                            // pixels. With source (1, 0) and window (2, 1), the first one covers
                            // columns 5 and 6 of rows 2 and 3.
                            const TRgb colour = Colour(c.source.X + (c.window.X + x) * scaleX + dx,
                                                       c.source.Y + (c.window.Y + y) * scaleY + dy);
                            sum[0] += colour.b;
                            sum[1] += colour.g;
                            sum[2] += colour.r;
                        }
                    }
                    const int n = scaleX * scaleY;
                    const uint8_t* p = memory.data() + (static_cast<size_t>(y) * c.window.Width + x) * 4;
                    for (int k = 0; k < 3; ++k) {
                        // Adding n / 2 rounds to the nearest. The blues 57, 64, 68 and 75 add up
                        // to 264, and (264 + 2) / 4 is 66; with n = 1 the value stays as it is.
                        EXPECT_EQ(p[k], (sum[k] + n / 2) / n) << x << "," << y << " channel " << k;
                    }
                    EXPECT_EQ(p[3], 0xFF);
                }
            }
        }
    }
}

TEST_F(PngFile, ACropThatCannotBePlacedSaysWhy)
{
    const std::string path = Write(TKind::Rgb, 9, 6);
    std::vector<uint8_t> memory(4 * 4 * 4);
    TPixelTarget target;
    target.Bits = memory.data();
    target.Stride = 16;
    target.Width = 4;
    target.Height = 4;
    // The chooser sets its words in every case, but they become the Detail just where it returns
    // no crop. With a crop that does not fit, the reader's own description is expected instead.
    const auto read = [&](std::optional<TWorkspaceCrop> crop) {
        return ReadPngFile(
            path,
            [&crop](TSize, std::string& why) {
                why = "not this one";
                return crop;
            },
            target);
    };
    const TPngResult mismatched = read(std::nullopt);
    EXPECT_EQ(mismatched.Kind, TPngResult::TKind::Mismatched);
    EXPECT_EQ(mismatched.Detail, "not this one");
    // Columns 6 to 9 are asked for, and the picture's last is 8.
    const TPngResult outside = read(TWorkspaceCrop{{6, 0, 4, 4}, {4, 4}});
    EXPECT_EQ(outside.Kind, TPngResult::TKind::OutsidePicture);
    EXPECT_EQ(outside.Detail, "4x4+6+0 in a picture of 9x6");
    // This crop lies inside the picture, but scaled to 2x2 it cannot fill the 4x4 target. The
    // Detail names the scaled size as well, because it differs from the source's.
    const TPngResult beyondTarget = read(TWorkspaceCrop{{0, 0, 4, 4}, {2, 2}});
    EXPECT_EQ(beyondTarget.Kind, TPngResult::TKind::OutsidePicture);
    EXPECT_EQ(beyondTarget.Detail, "4x4+0+0 of 2x2 in a picture of 9x6");
}

TEST_F(PngFile, FailuresSayWhatAndWhere)
{
    const std::string picture = Write(TKind::Rgb, 10, 8);
    const std::string missing = (folder_ / "missing.png").string();
    const std::string text = (folder_ / "text.png").string();
    {
        std::FILE* file = std::fopen(text.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a picture at all\n", file);
        // Closed before the table below reads it, so that the text is really in the file.
        std::fclose(file);
    }
    // One buffer for all the reads, larger than any rectangle asked for. Sharing it is fine as
    // this test looks at the results and not at the pixels.
    std::vector<uint8_t> memory(64 * 64 * 4);
    const auto read = [&](const std::string& path, int x, int y, int width, int height) {
        TPixelTarget target;
        target.Bits = memory.data();
        target.Stride = 64 * 4;
        target.X = x;
        target.Y = y;
        target.Width = width;
        target.Height = height;
        return ReadPngFile(path, target);
    };
    using TKindOfResult = TPngResult::TKind;
    const struct {
        const char* name;
        // Filled while the table is built, so every read has run before the first check.
        TPngResult result;
        TKindOfResult kind;
        // Trouble with the file gives its path and a reason; a bad rectangle gives width x height
        // + x + y and the picture's size. A negative y keeps its sign after the plus, hence "+-1".
        std::string detail;
    } cases[] = {
        {"no file", read(missing, 0, 0, 1, 1), TKindOfResult::Unreadable, missing + ": No such file or directory"},
        {"not a PNG", read(text, 0, 0, 1, 1), TKindOfResult::Unreadable, text + ": Not a PNG file"},
        {"past the right edge", read(picture, 8, 0, 3, 2), TKindOfResult::OutsidePicture, "3x2+8+0 in a picture of 10x8"},
        {"past the bottom", read(picture, 0, 7, 10, 2), TKindOfResult::OutsidePicture, "10x2+0+7 in a picture of 10x8"},
        {"above the top", read(picture, 0, -1, 2, 2), TKindOfResult::OutsidePicture, "2x2+0+-1 in a picture of 10x8"},
        {"empty", read(picture, 0, 0, 0, 2), TKindOfResult::OutsidePicture, "0x2+0+0 in a picture of 10x8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.result);
        EXPECT_EQ(c.result.Kind, c.kind);
        EXPECT_EQ(c.result.Detail, c.detail);
    }
}

} // namespace
