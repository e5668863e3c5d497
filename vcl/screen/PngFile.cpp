#include "PngFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Vcl::Desktop {

namespace {

struct TFileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng's state for one picture. libpng reports errors by longjmp: the functions that set
// the jump hold only trivial locals, everything else lives here or in their callers.
struct TPngRead {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Failure[256] = "";
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int Passes = 1;
    size_t RowBytes = 0;

    ~TPngRead() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<TPngRead*>(png_get_error_ptr(png));
    std::snprintf(read->Failure, sizeof read->Failure, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms that make every kind of PNG 8-bit blue, green,
// red and a spare byte.
bool ReadPngHeader(TPngRead& read, std::FILE* file)
{
    if (setjmp(png_jmpbuf(read.Png))) {
        return false;
    }
    png_init_io(read.Png, file);
    png_read_info(read.Png, read.Info);
    const int colorType = png_get_color_type(read.Png, read.Info);
    const int bitDepth = png_get_bit_depth(read.Png, read.Info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(read.Png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(read.Png);
    }
    if (bitDepth == 16) {
        png_set_scale_16(read.Png);
    }
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(read.Png);
    }
    // A palette's transparency becomes an alpha channel as the palette expands.
    png_set_strip_alpha(read.Png);
    png_set_bgr(read.Png);
    png_set_filler(read.Png, 0xFF, PNG_FILLER_AFTER);
    read.Passes = png_set_interlace_handling(read.Png);
    png_read_update_info(read.Png, read.Info);
    read.Width = png_get_image_width(read.Png, read.Info);
    read.Height = png_get_image_height(read.Png, read.Info);
    read.RowBytes = png_get_rowbytes(read.Png, read.Info);
    return true;
}

// Reads the rows up to the area's last one, each into its row at `bits` when it spans the
// whole width, else into `scratch` and on from there. An interlaced picture comes in passes
// over all rows: the area's rows are gathered whole in `kept`, copied out at the end.
bool ReadPngRows(TPngRead& read, const TPixelTarget& area, uint8_t* scratch, uint8_t* kept)
{
    if (setjmp(png_jmpbuf(read.Png))) {
        return false;
    }
    const bool direct = area.X == 0 && static_cast<png_uint_32>(area.Width) == read.Width && kept == nullptr;
    uint8_t* const bits = area.Bits;
    const int stride = area.Stride;
    const size_t areaBytes = static_cast<size_t>(area.Width) * 4;
    const size_t areaOffset = static_cast<size_t>(area.X) * 4;
    for (int pass = 0; pass < read.Passes; ++pass) {
        const int last = pass + 1 == read.Passes ? area.Y + area.Height : static_cast<int>(read.Height);
        for (int y = 0; y < last; ++y) {
            const bool inArea = y >= area.Y && y < area.Y + area.Height;
            uint8_t* const target = bits + static_cast<ptrdiff_t>(y - area.Y) * stride;
            uint8_t* row = scratch;
            if (inArea && kept != nullptr) {
                row = kept + static_cast<size_t>(y - area.Y) * read.RowBytes;
            } else if (inArea && direct) {
                row = target;
            }
            png_read_row(read.Png, row, nullptr);
            if (inArea && kept == nullptr && !direct) {
                std::memcpy(target, row + areaOffset, areaBytes);
            }
        }
    }
    if (kept != nullptr) {
        for (int y = 0; y < area.Height; ++y) {
            std::memcpy(bits + static_cast<ptrdiff_t>(y) * stride, kept + static_cast<size_t>(y) * read.RowBytes + areaOffset,
                        areaBytes);
        }
    }
    return true;
}

TPngResult Failure(TPngResult::TKind kind, std::string detail)
{
    return {kind, std::move(detail)};
}

} // namespace

TPngResult ReadPngFile(const std::string& path, const TPixelTarget& target)
{
    using TKind = TPngResult::TKind;
    const std::unique_ptr<std::FILE, TFileClose> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        return Failure(TKind::Unreadable, path + ": " + std::strerror(errno));
    }
    TPngRead read;
    read.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, PngError, PngWarning);
    read.Info = read.Png != nullptr ? png_create_info_struct(read.Png) : nullptr;
    if (read.Info == nullptr) {
        return Failure(TKind::Unreadable, "out of memory");
    }
    if (!ReadPngHeader(read, file.get())) {
        return Failure(TKind::Unreadable, path + ": " + read.Failure);
    }
    if (read.RowBytes != static_cast<size_t>(read.Width) * 4) {
        return Failure(TKind::Unreadable, path + ": a PNG of a kind not supported");
    }
    const long long right = static_cast<long long>(target.X) + target.Width;
    const long long bottom = static_cast<long long>(target.Y) + target.Height;
    if (target.X < 0 || target.Y < 0 || target.Width <= 0 || target.Height <= 0 || right > read.Width ||
        bottom > read.Height) {
        return Failure(TKind::OutsidePicture, std::to_string(target.Width) + "x" + std::to_string(target.Height) +
                                                  "+" + std::to_string(target.X) + "+" + std::to_string(target.Y) +
                                                  " in a picture of " + std::to_string(read.Width) + "x" +
                                                  std::to_string(read.Height));
    }
    std::vector<uint8_t> scratch(read.RowBytes);
    std::vector<uint8_t> kept(read.Passes > 1 ? read.RowBytes * static_cast<size_t>(target.Height) : 0);
    if (!ReadPngRows(read, target, scratch.data(), kept.empty() ? nullptr : kept.data())) {
        return Failure(TKind::Unreadable, path + ": " + read.Failure);
    }
    return {};
}

} // namespace Vcl::Desktop
