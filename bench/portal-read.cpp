// The desktop portal's picture on its way to a named JPEG, beside the least that reading
// it takes: a plain decode of the whole PNG into memory with the same libpng and no
// transforms. The PNGs are written as GNOME Shell writes its screenshots (RGBA, zlib level
// 6, libpng's adaptive filters), of desktops whose primary is one monitor's part:
//   2304x768, the primary 1024x600 at the bottom right (scale 1);
//   5120x1440, two monitors of 2560x1440 at scale 2, the primary the right one.
// Kadrix's way is the program's own: the primary's rectangle read into a screen bitmap,
// encoded at quality 90 into a file that is named once whole. Each way runs ROUNDS times,
// taking turns; the medians and ranges are printed side by side, with their ratio.
//
// Usage: portal-read [ROUNDS] [FOLDER]

#include "app/Unit1.h"
#include "vcl/Jpeg.h"
#include "vcl/screen/Geometry.h"
#include "vcl/screen/PngFile.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

struct TCase {
    const char* Name;
    int Width;
    int Height;
    Vcl::Desktop::TArea Primary;
};

// A picture with a desktop's mix: smooth gradients with fine noise over them, which
// deflate as screenshots of photographs and windows do, neither all flat nor all noise.
void WritePng(const std::string& path, int width, int height)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) & 7);
            row[x * 4] = static_cast<uint8_t>((x * 255 / width + grain) & 0xFF);
            row[x * 4 + 1] = static_cast<uint8_t>((y * 255 / height + grain) & 0xFF);
            row[x * 4 + 2] = static_cast<uint8_t>(((x / 64 + y / 64) % 2 == 0 ? 40 : 200) + grain);
            row[x * 4 + 3] = 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The floor: every row of the picture decoded, nothing converted.
double PlainDecode(const std::string& path)
{
    const TClock::time_point start = TClock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::vector<uint8_t> picture(png_get_rowbytes(png, info) * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, picture.data() + y * png_get_rowbytes(png, info), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Kadrix's way, from the portal's file to the picture under its name.
double KadrixWay(const std::string& path, const TCase& c)
{
    const TClock::time_point start = TClock::now();
    const std::unique_ptr<TNewFileStream> output = CreateOutputFile(BuildOutputPath());
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetWidth(c.Primary.Width);
    bitmap.SetHeight(c.Primary.Height);
    Vcl::Desktop::TPixelTarget target;
    target.Bits = bitmap.ScanLineForWriting(0);
    target.Stride = static_cast<int>(bitmap.ScanLineForWriting(1) - target.Bits);
    target.X = c.Primary.X;
    target.Y = c.Primary.Y;
    target.Width = c.Primary.Width;
    target.Height = c.Primary.Height;
    if (const Vcl::Desktop::TPngResult read = Vcl::Desktop::ReadPngFile(path, target)) {
        std::fprintf(stderr, "portal-read: %s\n", read.Detail.c_str());
        std::exit(1);
    }
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.CompressionQuality = 90;
    jpeg.SaveToStream(*output);
    const String saved = output->Commit();
    const double elapsed = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    fs::remove(fs::path(ToUtf8(saved)));
    return elapsed;
}

struct TSummary {
    double Median;
    double Least;
    double Most;
};

TSummary Summary(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "kadrix-portal-read";
    fs::create_directories(folder);
    const TCase cases[] = {
        {"2304x768, primary 1024x600 at the bottom right", 2304, 768, {1280, 168, 1024, 600}},
        {"5120x1440 at scale 2, primary the right half", 5120, 1440, {2560, 0, 2560, 1440}},
    };
    std::printf("%-48s %22s %22s %7s  %s\n", "picture", "plain decode ms", "kadrix to named ms", "ratio",
                "target 1.25");
    for (const TCase& c : cases) {
        const std::string path = (folder / (std::to_string(c.Width) + "x" + std::to_string(c.Height) + ".png")).string();
        WritePng(path, c.Width, c.Height);
        // One of each first, so that the file and the library are in memory for both.
        PlainDecode(path);
        KadrixWay(path, c);
        std::vector<double> floor;
        std::vector<double> kadrix;
        for (int i = 0; i < rounds; ++i) {
            floor.push_back(PlainDecode(path));
            kadrix.push_back(KadrixWay(path, c));
        }
        const TSummary f = Summary(floor);
        const TSummary k = Summary(kadrix);
        const double ratio = k.Median / f.Median;
        std::printf("%-48s %8.1f (%5.1f-%5.1f) %8.1f (%5.1f-%5.1f) %7.2f  %s\n", c.Name, f.Median, f.Least, f.Most,
                    k.Median, k.Least, k.Most, ratio, ratio <= 1.25 ? "PASS" : "MISS");
        fs::remove(path);
    }
    return 0;
}
