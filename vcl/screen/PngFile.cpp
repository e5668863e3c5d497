#include "PngFile.h"

#include "AreaAverage.h"

#include <png.h>

#include <algorithm>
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
    bool Interlaced = false;
    size_t RowBytes = 0;
    // Rows as the file holds them, 8-bit red, green, blue and (for 4) alpha: the kind that
    // desktops write. Other kinds libpng turns into blue, green, red and a spare byte.
    bool Raw = false;
    // The bytes of a pixel as read: 3 for such RGB, 4 for every other kind.
    int Channels = 4;

    ~TPngRead() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<TPngRead*>(png_get_error_ptr(png));
    std::snprintf(read->Failure, sizeof read->Failure, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The chunks a picture is read without: text, profiles and the other ancillary ones that
// nothing here uses. libpng skips them as it reads rather than hold them (a text chunk may
// claim two gigabytes), as its manual shows.
constexpr png_byte UnusedChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
                                    "sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

// Reads the header. An 8-bit RGB or RGBA picture is read as it is, to be converted column
// by column where the crop keeps them; every other kind is set to come as 8-bit blue,
// green, red and a spare byte through libpng's transforms. An interlaced picture comes as
// its passes' rows, which ReadPngRows puts together.
bool ReadPngHeader(TPngRead& read, std::FILE* file)
{
    if (setjmp(png_jmpbuf(read.Png))) {
        return false;
    }
    png_init_io(read.Png, file);
    png_set_keep_unknown_chunks(read.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(read.Png, PNG_HANDLE_CHUNK_NEVER, UnusedChunks, sizeof UnusedChunks / 5);
    png_read_info(read.Png, read.Info);
    const int colorType = png_get_color_type(read.Png, read.Info);
    const int bitDepth = png_get_bit_depth(read.Png, read.Info);
    read.Raw = bitDepth == 8 && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) &&
               png_get_valid(read.Png, read.Info, PNG_INFO_tRNS) == 0;
    read.Channels = colorType == PNG_COLOR_TYPE_RGB && read.Raw ? 3 : 4;
    if (!read.Raw) {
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
    }
    read.Interlaced = png_get_interlace_type(read.Png, read.Info) == PNG_INTERLACE_ADAM7;
    png_read_update_info(read.Png, read.Info);
    read.Width = png_get_image_width(read.Png, read.Info);
    read.Height = png_get_image_height(read.Png, read.Info);
    read.RowBytes = png_get_rowbytes(read.Png, read.Info);
    return true;
}

// Where the rows that a read keeps go: of rows `First` to `End` of the picture, the
// `Count` pixels from column `Column`, handed over row by row as the file holds them
// (TPngRead's kind) with the row's number.
struct TRowSink {
    png_uint_32 First = 0;
    png_uint_32 End = 0;
    png_uint_32 Column = 0;
    png_uint_32 Count = 0;
    void (*Take)(void* context, png_uint_32 y, const uint8_t* pixels) = nullptr;
    void* Context = nullptr;
};

// The first of a pass's columns at or after the picture's column `x` (the pass's count of
// columns or more where there is none).
png_uint_32 PassColumnFrom(png_uint_32 x, int pass)
{
    const png_uint_32 start = PNG_PASS_START_COL(pass);
    const int shift = PNG_PASS_COL_SHIFT(pass);
    return x <= start ? 0 : (x - start + (png_uint_32{1} << shift) - 1) >> shift;
}

// Reads the rows up to the sink's last one, each whole into `scratch`. An interlaced
// picture comes as seven passes over parts of its rows and columns: the pixels that the
// sink keeps are gathered in `kept` (the sink's rows of its columns alone), handed over
// once the last pass has brought its rows.
bool ReadPngRows(TPngRead& read, const TRowSink& sink, uint8_t* scratch, uint8_t* kept)
{
    if (setjmp(png_jmpbuf(read.Png))) {
        return false;
    }
    const size_t pixel = static_cast<size_t>(read.Channels);
    if (!read.Interlaced) {
        for (png_uint_32 y = 0; y < sink.End; ++y) {
            png_read_row(read.Png, scratch, nullptr);
            if (y >= sink.First) {
                sink.Take(sink.Context, y, scratch + sink.Column * pixel);
            }
        }
        return true;
    }
    const size_t keptRow = static_cast<size_t>(sink.Count) * pixel;
    for (int pass = 0; pass < 7; ++pass) {
        // libpng passes over a pass that has no pixels, and so must the reading here.
        const png_uint_32 columns = PNG_PASS_COLS(read.Width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(read.Height, pass);
        if (columns == 0 || rows == 0) {
            continue;
        }
        const png_uint_32 from = PassColumnFrom(sink.Column, pass);
        const png_uint_32 end = std::min(columns, PassColumnFrom(sink.Column + sink.Count, pass));
        for (png_uint_32 row = 0; row < rows; ++row) {
            const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(row, pass);
            if (pass == 6 && y >= sink.End) {
                break; // the last pass: nothing below is kept
            }
            png_read_row(read.Png, scratch, nullptr);
            if (y < sink.First || y >= sink.End) {
                continue;
            }
            uint8_t* const line = kept + static_cast<size_t>(y - sink.First) * keptRow;
            for (png_uint_32 c = from; c < end; ++c) {
                const png_uint_32 x = PNG_COL_FROM_PASS_COL(c, pass);
                std::memcpy(line + (x - sink.Column) * pixel, scratch + c * pixel, pixel);
            }
        }
    }
    for (png_uint_32 y = sink.First; y < sink.End; ++y) {
        sink.Take(sink.Context, y, kept + static_cast<size_t>(y - sink.First) * keptRow);
    }
    return true;
}

// `count` pixels as the file holds them, as blue, green, red and a spare byte of 0xFF.
void ConvertColumns(const TPngRead& read, const uint8_t* in, int count, uint8_t* out)
{
    if (!read.Raw) {
        std::memcpy(out, in, static_cast<size_t>(count) * 4);
        return;
    }
    const int channels = read.Channels;
    for (int x = 0; x < count; ++x, in += channels, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0xFF;
    }
}

TPngResult Failure(TPngResult::TKind kind, std::string detail)
{
    return {kind, std::move(detail)};
}

std::string AreaText(const TArea& area)
{
    return std::to_string(area.Width) + "x" + std::to_string(area.Height) + "+" + std::to_string(area.X) + "+" +
           std::to_string(area.Y);
}

// Whether the rectangle lies wholly within a picture of the size.
bool Within(const TArea& area, long long width, long long height)
{
    return area.X >= 0 && area.Y >= 0 && area.Width > 0 && area.Height > 0 &&
           static_cast<long long>(area.X) + area.Width <= width && static_cast<long long>(area.Y) + area.Height <= height;
}

// The rows of a crop taken as they are, into the target.
struct TDirect {
    const TPngRead* Read;
    const TPixelTarget* Target;
    png_uint_32 FirstRow;

    static void Take(void* context, png_uint_32 y, const uint8_t* pixels)
    {
        const auto& self = *static_cast<TDirect*>(context);
        ConvertColumns(*self.Read, pixels, self.Target->Width, self.Target->Row(static_cast<int>(y - self.FirstRow)));
    }
};

// The rows of a crop resampled into the target.
struct TResampled {
    const TPngRead* Read;
    int Width;
    uint8_t* Line;
    TAreaAverage* Average;

    static void Take(void* context, png_uint_32, const uint8_t* pixels)
    {
        const auto& self = *static_cast<TResampled*>(context);
        ConvertColumns(*self.Read, pixels, self.Width, self.Line);
        self.Average->AddRow(self.Line);
    }
};

} // namespace

TPngResult ReadPngFile(const std::string& path, const TCropOf& cropOf, const TPixelTarget& target)
{
    using TKind = TPngResult::TKind;
    // Read in large blocks: a desktop's picture is megabytes, which stdio would otherwise
    // fetch a few kilobytes at a time.
    std::vector<char> buffer(1 << 20);
    const std::unique_ptr<std::FILE, TFileClose> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        return Failure(TKind::Unreadable, path + ": " + std::strerror(errno));
    }
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    TPngRead read;
    read.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, PngError, PngWarning);
    read.Info = read.Png != nullptr ? png_create_info_struct(read.Png) : nullptr;
    if (read.Info == nullptr) {
        return Failure(TKind::Unreadable, "out of memory");
    }
    if (!ReadPngHeader(read, file.get())) {
        return Failure(TKind::Unreadable, path + ": " + read.Failure);
    }
    if (read.RowBytes != static_cast<size_t>(read.Width) * read.Channels) {
        return Failure(TKind::Unreadable, path + ": a PNG of a kind not supported");
    }
    // libpng's own limits keep a side within a million pixels, so the sizes fit an int.
    const TSize picture{static_cast<int>(read.Width), static_cast<int>(read.Height)};
    std::string why;
    const std::optional<TWorkspaceCrop> crop = cropOf(picture, why);
    if (!crop) {
        return Failure(TKind::Mismatched, why);
    }
    const std::string pictureText = " in a picture of " + std::to_string(read.Width) + "x" + std::to_string(read.Height);
    if (!Within(crop->Source, read.Width, read.Height)) {
        return Failure(TKind::OutsidePicture, AreaText(crop->Source) + pictureText);
    }
    const TArea window{target.X, target.Y, target.Width, target.Height};
    if (!Within(window, crop->Target.Width, crop->Target.Height)) {
        return Failure(TKind::OutsidePicture, AreaText(window) + " of " + std::to_string(crop->Target.Width) + "x" +
                                                  std::to_string(crop->Target.Height) + pictureText);
    }

    std::vector<uint8_t> scratch(read.RowBytes);
    std::vector<uint8_t> line;
    std::optional<TAreaAverage> average;
    TDirect direct{&read, &target, 0};
    TResampled resampled{&read, crop->Source.Width, nullptr, nullptr};
    TRowSink sink;
    if (crop->Resampled()) {
        line.resize(static_cast<size_t>(crop->Source.Width) * 4);
        average.emplace(TSize{crop->Source.Width, crop->Source.Height}, crop->Target, target);
        resampled.Line = line.data();
        resampled.Average = &*average;
        sink = {static_cast<png_uint_32>(crop->Source.Y),
                static_cast<png_uint_32>(crop->Source.Y + crop->Source.Height),
                static_cast<png_uint_32>(crop->Source.X),
                static_cast<png_uint_32>(crop->Source.Width),
                TResampled::Take,
                &resampled};
    } else {
        direct.FirstRow = static_cast<png_uint_32>(crop->Source.Y + target.Y);
        sink = {direct.FirstRow,
                direct.FirstRow + static_cast<png_uint_32>(target.Height),
                static_cast<png_uint_32>(crop->Source.X + target.X),
                static_cast<png_uint_32>(target.Width),
                TDirect::Take,
                &direct};
    }
    // An interlaced picture's kept pixels: the crop's own, never whole rows of the picture.
    const size_t keptBytes = static_cast<size_t>(sink.Count) * read.Channels * (sink.End - sink.First);
    std::vector<uint8_t> kept(read.Interlaced ? keptBytes : 0);
    if (!ReadPngRows(read, sink, scratch.data(), kept.data())) {
        return Failure(TKind::Unreadable, path + ": " + read.Failure);
    }
    return {};
}

TPngResult ReadPngFile(const std::string& path, const TPixelTarget& target)
{
    const TArea area{target.X, target.Y, target.Width, target.Height};
    TPixelTarget whole = target;
    whole.X = 0;
    whole.Y = 0;
    return ReadPngFile(
        path, [&area](TSize, std::string&) { return std::optional<TWorkspaceCrop>({area, {area.Width, area.Height}}); },
        whole);
}

} // namespace Vcl::Desktop
