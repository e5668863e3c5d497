#include "Jpeg.h"

#include "Classes.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <new>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace Vcl {

namespace {

// Output leaves the library in pieces of this size into memory, and of the larger one
// straight into a stream (a file), where each piece is a write.
constexpr size_t MemoryPieceSize = 4096;
constexpr size_t StreamPieceSize = 64 * 1024;

struct TErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Where the encoded stream goes: the data in memory, or a stream.
struct TDestination {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* data;
    TStream* stream;
    JOCTET* buffer;
    size_t size;
    // What a write into the data raised, held until the library has been left.
    std::exception_ptr failure;
};

// error_exit must never return into the library: leave through the jump buffer set up by
// RunCompression. No C++ exception may cross the library's C frames.
void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and trace messages are dropped; the library's texts are never shown.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatNoMessage(j_common_ptr, char* buffer)
{
    buffer[0] = '\0';
}

void ResetErrorManager(j_common_ptr cinfo)
{
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

TDestination& Destination(j_compress_ptr cinfo)
{
    return *reinterpret_cast<TDestination*>(cinfo->dest);
}

// Called from the library's C frames, which no exception may cross: whatever the write
// raises is kept, and the library is left through its error path.
bool Append(TDestination& destination, size_t count) noexcept
{
    try {
        if (destination.stream != nullptr) {
            destination.stream->WriteBuffer(destination.buffer, count);
        } else {
            destination.data->insert(destination.data->end(), destination.buffer, destination.buffer + count);
        }
        return true;
    } catch (...) {
        destination.failure = std::current_exception();
        return false;
    }
}

void InitDestination(j_compress_ptr cinfo)
{
    auto& destination = Destination(cinfo);
    destination.buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, destination.size));
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = destination.size;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto& destination = Destination(cinfo);
    if (!Append(destination, destination.size)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = destination.size;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto& destination = Destination(cinfo);
    const size_t count = destination.size - destination.pub.free_in_buffer;
    if (count > 0 && !Append(destination, count)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// Rows go to the library in batches of this many.
constexpr int RowsPerCall = 16;

struct TCompression {
    jpeg_compress_struct cinfo{};
    TErrorManager error{};
    TDestination destination{};
    const TBitmap* bitmap = nullptr;
    // Rows of a 16-bit picture, widened to red, green, blue for the library.
    uint8_t* wideRows = nullptr;
    int quality = 0;
};

// 5-6-5 bits to red, green and blue bytes, the high bits repeated into the low ones.
void WidenRow(const uint8_t* in, uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x, in += 2, out += 3) {
        const unsigned pixel = in[0] | (in[1] << 8);
        const unsigned r = (pixel >> 11) & 0x1F;
        const unsigned g = (pixel >> 5) & 0x3F;
        const unsigned b = pixel & 0x1F;
        out[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
        out[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
        out[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
    }
}

// All library calls live here, below the setjmp and with nothing of C++ to unwind, so
// that a long jump out of the library skips no destructor.
bool RunCompression(TCompression& job)
{
    if (setjmp(job.error.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&job.cinfo);
    job.cinfo.dest = &job.destination.pub;
    const TBitmap& bitmap = *job.bitmap;
    if (bitmap.Empty()) {
        return true;
    }
    job.cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    job.cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    // The library reads 32- and 24-bit rows as they lie in the bitmap (blue first) and
    // turns them into YCbCr exactly as it would the same picture as red, green, blue bytes.
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf32bit:
        job.cinfo.input_components = 4;
        job.cinfo.in_color_space = JCS_EXT_BGRX;
        break;
    case TPixelFormat::pf24bit:
        job.cinfo.input_components = 3;
        job.cinfo.in_color_space = JCS_EXT_BGR;
        break;
    case TPixelFormat::pf16bit:
        job.cinfo.input_components = 3;
        job.cinfo.in_color_space = JCS_RGB;
        break;
    }
    jpeg_set_defaults(&job.cinfo);
    jpeg_set_quality(&job.cinfo, job.quality, TRUE);
    job.cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&job.cinfo, TRUE);
    JSAMPROW rows[RowsPerCall];
    const size_t wideRowBytes = static_cast<size_t>(bitmap.Width()) * 3;
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        const int first = static_cast<int>(job.cinfo.next_scanline);
        const int count = std::min(RowsPerCall, bitmap.Height() - first);
        for (int i = 0; i < count; ++i) {
            if (job.wideRows != nullptr) {
                rows[i] = job.wideRows + i * wideRowBytes;
                WidenRow(bitmap.ScanLine(first + i), rows[i], bitmap.Width());
            } else {
                rows[i] = const_cast<JSAMPROW>(bitmap.ScanLine(first + i));
            }
        }
        jpeg_write_scanlines(&job.cinfo, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&job.cinfo);
    return true;
}

} // namespace

TJPEGImage::TJPEGImage() : CompressionQuality(90) {}

void TJPEGImage::Assign(const TBitmap& source)
{
    bitmap_.Assign(source);
    data_.clear();
    encoded_ = false;
}

void TJPEGImage::Compress()
{
    data_.clear();
    encoded_ = false;
    // Room for a typical stream at once, so that it is not copied as it grows; pages not
    // written to are never touched.
    if (!bitmap_.Empty()) {
        try {
            data_.reserve(static_cast<size_t>(bitmap_.Width()) * static_cast<size_t>(bitmap_.Height()));
        } catch (const std::bad_alloc&) {
            // Grown as needed instead.
        }
    }
    try {
        Encode(&data_, nullptr);
    } catch (...) {
        data_.clear();
        throw;
    }
    encoded_ = true;
}

void TJPEGImage::Encode(std::vector<uint8_t>* data, TStream* stream)
{
    std::vector<uint8_t> wideRows;
    if (!bitmap_.Empty() && bitmap_.PixelFormat() == TPixelFormat::pf16bit) {
        try {
            wideRows.resize(static_cast<size_t>(bitmap_.Width()) * 3 * RowsPerCall);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(u"Out of memory");
        }
    }

    TCompression job;
    jpeg_std_error(&job.error.pub);
    job.error.pub.error_exit = ErrorExit;
    job.error.pub.emit_message = EmitMessage;
    job.error.pub.output_message = OutputMessage;
    job.error.pub.format_message = FormatNoMessage;
    job.error.pub.reset_error_mgr = ResetErrorManager;
    job.error.pub.trace_level = 0;
    job.cinfo.err = &job.error.pub;
    job.destination.pub.init_destination = InitDestination;
    job.destination.pub.empty_output_buffer = EmptyOutputBuffer;
    job.destination.pub.term_destination = TermDestination;
    job.destination.data = data;
    job.destination.stream = stream;
    job.destination.size = stream != nullptr ? StreamPieceSize : MemoryPieceSize;
    job.bitmap = &bitmap_;
    job.wideRows = wideRows.empty() ? nullptr : wideRows.data();
    job.quality = CompressionQuality;

    const bool done = RunCompression(job);
    const int code = job.error.pub.msg_code;
    jpeg_destroy_compress(&job.cinfo);

    if (!done) {
        if (job.destination.failure) {
            try {
                std::rethrow_exception(job.destination.failure);
            } catch (const std::bad_alloc&) {
                throw EOutOfMemory(u"Out of memory");
            }
        }
        if (code == JERR_OUT_OF_MEMORY) {
            throw EOutOfMemory(u"Out of memory");
        }
        throw EJPEG(u"JPEG error #" + IntToStr(code));
    }
}

void TJPEGImage::SaveToStream(TStream& stream)
{
    if (encoded_) {
        stream.WriteBuffer(data_.data(), data_.size());
        return;
    }
    // Straight into the stream, piece by piece: a screen's JPEG is megabytes, and held in
    // memory first it would be written twice.
    Encode(nullptr, &stream);
}

void TJPEGImage::SaveToFile(const String& fileName)
{
    TFileStream stream(fileName, fmCreate);
    try {
        SaveToStream(stream);
    } catch (const EFWriteError&) {
        // A short write (a full disk) would leave a truncated picture that looks like a
        // screenshot; nothing at the path is the honest outcome.
        stream.Close();
        DeleteFile(fileName);
        throw;
    }
}

} // namespace Vcl
