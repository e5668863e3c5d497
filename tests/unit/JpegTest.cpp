/*
 * Exports bitmaps as JPEG files through an image control and examines what lands on disk. Results
 * are held against fixed segment bytes, against a stream that libjpeg writes here from the same
 * pixels, or are decoded again and compared by size and colour. The JpegExport fixture gives each
 * test an emptied folder of its own, which the exports, the failing file operations and the
 * reading back share. One test leaves the disk out and writes into a stream that collects the
 * bytes.
 */
#include "app/Unit1.h"
#include "vcl/Classes.h"
#include "vcl/Jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, so a test expecting an empty file must ask for its
// existence as well.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TDecoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // Pixels are packed at three bytes, row after row from the top, with no padding: in a picture
    // 64 wide, (2, 1) starts at (64 + 2) * 3 = 198. Coordinates are not checked.
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct TDecodeError {
    // Must stay the first member: libjpeg knows only the address of pub, and the error handler
    // casts that address back to the whole structure.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Kept apart from Decode because errors leave by longjmp, which runs no destructors: the objects
// that own memory belong to the caller, and this function has only plain locals.
bool DecodeInto(const std::vector<uint8_t>& data, TDecoded& out, jpeg_decompress_struct& cinfo, TDecodeError& error)
{
    // Zero on the direct call; a libjpeg error comes back here with 1. It has to precede the
    // library calls, since a jump needs this frame to be set up and still active.
    if (setjmp(error.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Between header and start: reading the header picks a default output colour space, and
    // starting fixes the conversion.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out.rgb[static_cast<size_t>(cinfo.output_scanline) * out.width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

TDecoded Decode(const std::vector<uint8_t>& data)
{
    TDecoded out;
    jpeg_decompress_struct cinfo{};
    TDecodeError error{};
    cinfo.err = jpeg_std_error(&error.pub);
    // libjpeg's own error_exit ends the process. This replaces it after jpeg_std_error, which
    // would overwrite the member, and so an unreadable stream becomes a failed expectation.
    error.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<TDecodeError*>(c->err)->jump, 1); };
    const bool ok = DecodeInto(data, out, cinfo, error);
    jpeg_destroy_decompress(&cinfo);
    EXPECT_TRUE(ok) << "not a readable JPEG stream";
    return out;
}

// Fills a bitmap of the given format from a function giving red, green and blue per pixel.
template <class TColour>
void Paint(TBitmap& bitmap, TColour colour)
{
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = bitmap.ScanLineForWriting(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const auto [r, g, b] = colour(x, y);
            switch (bitmap.PixelFormat()) {
            case TPixelFormat::pf32bit:
                p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
                p += 4;
                break;
            case TPixelFormat::pf24bit:
                p[0] = b, p[1] = g, p[2] = r;
                p += 3;
                break;
            case TPixelFormat::pf16bit: {
                // Five bits of red, six of green, five of blue: pure red 255, 0, 0 gives 31 << 11
                // = 0xF800, stored low byte first as 00 F8. Nothing is masked, so colours must lie
                // in 0 to 255; a green of 256 would reach red's lowest bit.
                const unsigned word = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
                p[0] = static_cast<uint8_t>(word & 0xFF), p[1] = static_cast<uint8_t>(word >> 8);
                p += 2;
                break;
            }
            }
        }
    }
}

struct TRgb {
    int r, g, b;
};

class JpegExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("kadrix-jpeg-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    String PathOf(const char* name) const { return (folder_ / name).u16string(); }

    // Exports a picture held by an image control, as the capture run does.
    std::vector<uint8_t> Export(const TBitmap& bitmap, const char* name = "out.jpg")
    {
        TImage image(nullptr);
        image.Picture->SetBitmap(bitmap);
        SaveImageAsJpeg(&image, PathOf(name));
        return ReadAll(folder_ / name);
    }

    fs::path folder_;
};

std::unique_ptr<TBitmap> MakeBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf32bit)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(format);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    return bitmap;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    return std::vector<uint8_t>(values.begin(), values.end());
}

// ITU-T T.81 tables K.1 and K.2 in natural order.
constexpr int LuminanceBase[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int ChrominanceBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                     24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry k is the row-by-row index of the k-th value in the file: the third entry, 8, is the start
// of the second row. A quantization segment stores its values in this order.
constexpr int ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A DQT segment for quality 90: each base value scaled by 20 %, kept within 1..255.
std::vector<uint8_t> ExpectedDqt(int table, const int (&base)[64])
{
    // The length 0x43 = 67 counts its own two bytes, the table number and 64 values; with the
    // marker the segment takes 69 bytes.
    std::vector<uint8_t> segment = Bytes({0xFF, 0xDB, 0x00, 0x43, table});
    for (const int index : ZigZag) {
        // Adding 50 rounds to the nearest: 16 gives 370 / 100 = 3, and 11 gives 270 / 100 = 2. The
        // base values run from 10 to 121, so results stay between 2 and 24 and the clamp changes
        // none of them.
        segment.push_back(static_cast<uint8_t>(std::clamp((base[index] * 20 + 50) / 100, 1, 255)));
    }
    return segment;
}

// A range past the end gives an empty vector, so a short file shows as a failed comparison instead
// of an out-of-range read.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, size_t at, size_t count)
{
    return at + count <= data.size() ? std::vector<uint8_t>(data.begin() + at, data.begin() + at + count)
                                     : std::vector<uint8_t>();
}

TEST_F(JpegExport, SegmentsInOrderWithStandardTables)
{
    const auto bitmap = MakeBitmap(37, 21);
    Paint(*bitmap, [](int x, int y) { return TRgb{x * 6, y * 12, 128}; });
    const std::vector<uint8_t> file = Export(*bitmap);

    ASSERT_GT(file.size(), 20u);
    EXPECT_EQ(Slice(file, 0, 20), Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01,
                                         0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}));
    size_t at = 20;
    const std::vector<uint8_t> luminance = ExpectedDqt(0, LuminanceBase);
    // Checks the helper itself against written-out values: the first eight bases in zigzag order
    // are 16, 11, 12, 14, 12, 10, 16, 14.
    EXPECT_EQ(Slice(luminance, 5, 8), Bytes({3, 2, 2, 3, 2, 2, 3, 3}));
    EXPECT_EQ(Slice(file, at, 69), luminance);
    at += 69;
    EXPECT_EQ(Slice(file, at, 69), ExpectedDqt(1, ChrominanceBase));
    at += 69;
    // Height comes before width, and 37 x 21 keeps the two apart. The sampling bytes 0x22, 0x11,
    // 0x11 store both colour components at half the resolution in each direction.
    EXPECT_EQ(Slice(file, at, 19), Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 21, 0x00, 37, 0x03, 0x01, 0x22, 0x00,
                                          0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
    at += 19;

    // DC tables K.3 and K.4 in full; the AC tables K.5 and K.6 by their code counts.
    const struct {
        int length;
        int classAndId;
        std::vector<uint8_t> counts;
    } huffman[] = {
        {31, 0x00, Bytes({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0})},
        {181, 0x10, Bytes({0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D})},
        {31, 0x01, Bytes({0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0})},
        {181, 0x11, Bytes({0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77})},
    };
    for (const auto& table : huffman) {
        SCOPED_TRACE(table.classAndId);
        EXPECT_EQ(Slice(file, at, 5), Bytes({0xFF, 0xC4, 0x00, table.length, table.classAndId}));
        EXPECT_EQ(Slice(file, at + 5, 16), table.counts);
        // 31 = 2 length bytes + 1 class and number + 16 counts + 12 symbols, the form of the two
        // DC tables, whose symbols are the plain sequence.
        if (table.length == 31) {
            EXPECT_EQ(Slice(file, at + 21, 12), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        }
        // The stored length leaves out the two marker bytes, so a table takes 33 or 183 bytes.
        at += 2 + table.length;
    }
    EXPECT_EQ(Slice(file, at, 14),
              Bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}));
    EXPECT_EQ(Slice(file, file.size() - 2, 2), Bytes({0xFF, 0xD9}));

    // Nothing else: no comment, Adobe, restart or other marker in the scan data.
    for (size_t i = at + 14; i + 2 < file.size(); ++i) {
        if (file[i] == 0xFF) {
            ASSERT_EQ(file[i + 1], 0x00) << "marker inside the scan at " << i;
            ++i;
        }
    }
}

// What libjpeg writes for red, green, blue rows at the export's settings: quality 90,
// floating-point DCT, everything else at the library's defaults.
std::vector<uint8_t> ReferenceStream(const std::vector<uint8_t>& rgb, int width, int height)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // Starting from null, libjpeg allocates the buffer itself. The pointer and size are valid only
    // after jpeg_finish_compress, and jpeg_destroy_compress leaves the buffer to be freed here.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space and overwrites quality and DCT method, so it stands after the first and
    // before the other two.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> stream(buffer, buffer + size);
    std::free(buffer);
    return stream;
}

TEST_F(JpegExport, EveryPixelFormatWritesTheStreamOfItsRedGreenBlueRows)
{
    // Odd sizes and more rows than one batch: edges and batch ends must not differ.
    constexpr int width = 37;
    constexpr int height = 53;
    auto colour = [](int x, int y) { return TRgb{(x * 7 + y * 3) & 0xFF, (x * y) & 0xFF, (255 - x * 5 + y) & 0xFF}; };
    for (const TPixelFormat format : {TPixelFormat::pf32bit, TPixelFormat::pf24bit, TPixelFormat::pf16bit}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto bitmap = MakeBitmap(width, height, format);
        Paint(*bitmap, colour);
        // The same picture as the library's red, green, blue rows, 16-bit colours widened
        // by repeating their high bits.
        std::vector<uint8_t> rgb;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                TRgb c = colour(x, y);
                if (format == TPixelFormat::pf16bit) {
                    // For example, red 200 keeps 25 in five bits and widens to 200 | 6 = 206; a
                    // full 31 returns to 255.
                    const int r = c.r >> 3, g = c.g >> 2, b = c.b >> 3;
                    c = TRgb{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
                }
                rgb.insert(rgb.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)});
            }
        }
        EXPECT_EQ(Export(*bitmap), ReferenceStream(rgb, width, height));
    }
}

TEST_F(JpegExport, ColoursAndRowOrderSurviveEveryPixelFormat)
{
    for (const TPixelFormat format : {TPixelFormat::pf32bit, TPixelFormat::pf24bit, TPixelFormat::pf16bit}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto red = MakeBitmap(16, 16, format);
        Paint(*red, [](int, int) { return TRgb{255, 0, 0}; });
        const TDecoded decodedRed = Decode(Export(*red));
        ASSERT_EQ(decodedRed.width, 16);
        const uint8_t* p = decodedRed.At(8, 8);
        EXPECT_GT(p[0], 240);
        EXPECT_LT(p[1], 16);
        EXPECT_LT(p[2], 16);

        // Top differs from bottom and left from right: a flipped or mirrored picture shows.
        const auto gradient = MakeBitmap(64, 48, format);
        auto colour = [](int x, int y) { return TRgb{x * 4, y * 5, 255 - x * 2}; };
        Paint(*gradient, colour);
        const TDecoded decoded = Decode(Export(*gradient));
        double error = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const TRgb want = colour(x, y);
                const uint8_t* got = decoded.At(x, y);
                error += std::abs(got[0] - want.r) + std::abs(got[1] - want.g) + std::abs(got[2] - want.b);
            }
        }
        // The mean error per channel value must stay under four levels. A mirrored picture would
        // be off by 128 in red and 64 in blue on average, 64 over the three channels.
        EXPECT_LT(error / (64 * 48 * 3), 4.0);
    }
}

TEST_F(JpegExport, AnyPositiveSizeDecodesToItsSize)
{
    // With halved colour the coding unit is 16 x 16 pixels: only the last size fills one exactly,
    // and the others need their edges padded without the padding showing in the decoded size.
    const std::pair<int, int> sizes[] = {{1, 1}, {35, 39}, {39, 41}, {17, 1}, {1, 23}, {16, 16}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto bitmap = MakeBitmap(width, height);
        Paint(*bitmap, [](int x, int y) { return TRgb{(x * 37) & 255, (y * 91) & 255, ((x + y) * 13) & 255}; });
        const TDecoded decoded = Decode(Export(*bitmap));
        EXPECT_EQ(decoded.width, width);
        EXPECT_EQ(decoded.height, height);
    }
}

TEST_F(JpegExport, EmptyPictureGivesEmptyFile)
{
    TImage noPicture(nullptr);
    SaveImageAsJpeg(&noPicture, PathOf("none.jpg"));
    EXPECT_TRUE(fs::exists(folder_ / "none.jpg"));
    EXPECT_EQ(fs::file_size(folder_ / "none.jpg"), 0u);

    const auto zeroHigh = MakeBitmap(5, 0);
    EXPECT_TRUE(Export(*zeroHigh, "zero.jpg").empty());
    EXPECT_TRUE(fs::exists(folder_ / "zero.jpg"));
}

TEST_F(JpegExport, TooWideFailsWithLibraryCodeAndLeavesEmptyFile)
{
    // One more than the 65500 pixels libjpeg accepts in either direction.
    const auto bitmap = MakeBitmap(65501, 1);
    try {
        Export(*bitmap);
        FAIL() << "65501 pixels wide must fail";
    } catch (const EJPEG& error) {
        EXPECT_EQ(ToUtf8(error.Message()), "JPEG error #41");
    }
    // The file is already there when the library refuses the width, and nothing has been written
    // to it.
    EXPECT_EQ(fs::file_size(folder_ / "out.jpg"), 0u);
}

TEST_F(JpegExport, ExistingFileIsReplaced)
{
    {
        // The block closes the file before the export opens it. Without truncation the old tail
        // would remain and the size would still be 200000.
        std::ofstream old(folder_ / "out.jpg", std::ios::binary);
        old << std::string(200000, 'x');
    }
    const auto bitmap = MakeBitmap(8, 8);
    const std::vector<uint8_t> file = Export(*bitmap);
    ASSERT_LT(file.size(), 200000u);
    EXPECT_EQ(Slice(file, 0, 2), Bytes({0xFF, 0xD8}));
    EXPECT_EQ(Decode(file).width, 8);
}

TEST_F(JpegExport, MissingFolderNamesFullPathAndReason)
{
    const fs::path previous = fs::current_path();
    // The path given to the export is relative, and the message must still name it in full with
    // the "missing/.." detour removed.
    fs::current_path(folder_);
    const auto bitmap = MakeBitmap(8, 8);
    std::string message;
    try {
        TImage image(nullptr);
        image.Picture->SetBitmap(*bitmap);
        SaveImageAsJpeg(&image, u"missing/../missing/shot.jpg");
    } catch (const EFCreateError& error) {
        message = ToUtf8(error.Message());
    }
    // Put back ahead of the ASSERT below, which can leave the test, as TearDown deletes this
    // folder.
    fs::current_path(previous);

    const std::string fullPath = ToUtf8(ExpandFileName((folder_ / "missing" / "shot.jpg").u16string()));
    const std::string prefix = "Cannot create file \"" + fullPath + "\". ";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix) << message;
    const std::string reason = message.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.back(), '.');
#ifndef _WIN32
    EXPECT_EQ(reason, "No such file or directory");
#endif
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

// A file that another program holds open for itself is left as it is, and the reason reads
// the same on both systems.
TEST_F(JpegExport, FileHeldByAnotherProgramIsLeftAloneWithTheSystemsReason)
{
    {
        std::ofstream old(folder_ / "held.jpg", std::ios::binary);
        old << "an earlier picture";
    }
#ifdef _WIN32
    // Share mode 0 refuses every further opening of the file while this handle lives.
    const HANDLE holder = CreateFileW((folder_ / "held.jpg").wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
#else
    // An exclusive lock on an open file of its own, as a process holding the file has.
    const int holder = open((folder_ / "held.jpg").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // The lock belongs to this one opening, so a second opening in the same process conflicts too.
    // It is advisory: opening or writing the file would still succeed, so the export has to try
    // for the lock before it touches the content.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
#endif
    const auto bitmap = MakeBitmap(8, 8);
    TImage image(nullptr);
    image.Picture->SetBitmap(*bitmap);
    std::string message;
    try {
        SaveImageAsJpeg(&image, PathOf("held.jpg"));
    } catch (const EFCreateError& error) {
        message = ToUtf8(error.Message());
    }
#ifdef _WIN32
    // Has to go before ReadAll below, which could not open the file while it is held.
    CloseHandle(holder);
#else
    close(holder);
#endif
#ifdef _WIN32
    const std::string reason = ToUtf8(SysErrorMessage(ERROR_SHARING_VIOLATION));
#else
    // The words Windows has for it, where the system has none of its own.
    const std::string reason = "The process cannot access the file because it is being used by another process";
#endif
    EXPECT_EQ(message, "Cannot create file \"" + ToUtf8(PathOf("held.jpg")) + "\". " + reason);
    const std::vector<uint8_t> kept = ReadAll(folder_ / "held.jpg");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier picture");
}

// A picture not yet encoded goes into the stream as it is encoded, in pieces, not held in
// memory first; the bytes are those that encoding into memory gives.
TEST_F(JpegExport, UnencodedPictureIsEncodedStraightIntoTheStream)
{
    struct TCollected : TStream {
        std::vector<uint8_t> bytes;
        int writes = 0;
        void WriteBuffer(const void* buffer, size_t count) override
        {
            const auto* p = static_cast<const uint8_t*>(buffer);
            bytes.insert(bytes.end(), p, p + count);
            ++writes;
        }
    };
    // Noise, which compresses badly: several hundred kilobytes.
    const auto bitmap = MakeBitmap(640, 480);
    uint32_t state = 2024;
    Paint(*bitmap, [&state](int, int) {
        state = state * 1664525u + 1013904223u;
        return TRgb{static_cast<int>(state >> 24), static_cast<int>((state >> 16) & 255), static_cast<int>((state >> 8) & 255)};
    });
    TJPEGImage held;
    held.Assign(*bitmap);
    held.Compress();

    TJPEGImage streamed;
    streamed.Assign(*bitmap);
    TCollected stream;
    streamed.SaveToStream(stream);
    EXPECT_EQ(stream.bytes, held.Data());
    EXPECT_GT(stream.writes, 1);
    // Streaming leaves no encoded copy behind in the image.
    EXPECT_TRUE(streamed.Data().empty());

    // Held data go over as they are, in one write.
    TCollected again;
    held.SaveToStream(again);
    EXPECT_EQ(again.bytes, held.Data());
    EXPECT_EQ(again.writes, 1);
}

#ifndef _WIN32
TEST_F(JpegExport, ShortWriteLeavesNoTruncatedFile)
{
    // A file size limit stands in for a full disk: the write stops part way.
    const auto bitmap = MakeBitmap(256, 256);
    Paint(*bitmap, [](int x, int y) { return TRgb{(x * 7919 + y * 104729) & 255, (x * y) & 255, (x ^ y) & 255}; });
    TImage image(nullptr);
    image.Picture->SetBitmap(*bitmap);

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process; ignored, the write fails with an error that the
    // export can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved value can be set again without privileges. The
    // picture's stream has to be longer than these 4096 bytes for the write to fail.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string message;
    try {
        SaveImageAsJpeg(&image, PathOf("full.jpg"));
    } catch (const EFWriteError& error) {
        message = ToUtf8(error.Message());
    }
    // Restored before the expectations, so the limit does not reach files written later in the
    // process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(message, "Cannot write file \"" + ToUtf8(PathOf("full.jpg")) + "\". File too large");
    EXPECT_FALSE(fs::exists(folder_ / "full.jpg"));
}
#endif

} // namespace
