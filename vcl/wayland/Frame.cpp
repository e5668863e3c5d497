#include "Frame.h"

#include "Errors.h"

#include "ext-image-copy-capture-v1-client-protocol.h"

#include <cstdint>
#include <cstdio>

namespace Vcl::Wayland {

namespace {

// Every format read here has 4 bytes a pixel.
constexpr uint64_t PixelBytes = 4;

// A batch of constraints after a complete one starts the description over: the old formats
// and size no longer hold.
void BeginConstraint(TFrame& frame)
{
    if (!frame.Described) {
        return;
    }
    frame.Format = 0;
    frame.OfferedFormat = 0;
    frame.HasFormat = false;
    frame.HasOffer = false;
    frame.Width = 0;
    frame.Height = 0;
    frame.Described = false;
    frame.Renewed = true;
}

} // namespace

void ScreencopyBuffer(TFrame& frame, uint32_t format, uint32_t width, uint32_t height, uint32_t stride)
{
    if (!frame.HasFormat && Readable(format)) {
        frame.Format = format;
        frame.Width = width;
        frame.Height = height;
        frame.Stride = stride;
        frame.HasFormat = true;
    } else if (!frame.HasOffer) {
        frame.OfferedFormat = format;
    }
    frame.HasOffer = true;
}

void SessionBufferSize(TFrame& frame, uint32_t width, uint32_t height)
{
    BeginConstraint(frame);
    frame.Width = width;
    frame.Height = height;
    frame.Stride = 0;
}

void SessionShmFormat(TFrame& frame, uint32_t format)
{
    BeginConstraint(frame);
    // Any format may come first: the bitmap's own order is taken when offered, as the
    // compositor can then write straight into the bitmap.
    if (Readable(format) && (!frame.HasFormat || (BitmapOrder(format) && !BitmapOrder(frame.Format)))) {
        frame.Format = format;
        frame.HasFormat = true;
    } else if (!frame.HasOffer) {
        frame.OfferedFormat = format;
    }
    frame.HasOffer = true;
}

void SessionOtherConstraint(TFrame& frame)
{
    BeginConstraint(frame);
}

void SessionDone(TFrame& frame)
{
    frame.Described = true;
}

void ImageCopyFailed(TFrame& frame, uint32_t reason)
{
    if (reason == EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS) {
        frame.Renewed = true;
    } else {
        frame.Failed = true;
    }
}

void ForgetCopy(TFrame& frame)
{
    frame.Ready = false;
    frame.Failed = false;
    frame.Renewed = false;
    frame.YInvert = false;
}

std::error_code LayoutBuffer(const TFrame& frame, int width, int height, TBufferLayout& layout)
{
    if (width <= 0 || height <= 0 || frame.Width != static_cast<uint64_t>(width) ||
        frame.Height != static_cast<uint64_t>(height)) {
        return Error(ErrorSizeChanged);
    }
    const uint64_t rowBytes = frame.Width * PixelBytes;
    const uint64_t stride = frame.Stride != 0 ? frame.Stride : rowBytes;
    if (stride < rowBytes) {
        return Error(ErrorSizeChanged);
    }
    // A stride below 2^33 and a height below 2^31: the product cannot wrap 64 bits.
    const uint64_t size = stride * frame.Height;
    if (size > static_cast<uint64_t>(INT32_MAX)) {
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "a buffer of %ux%u pixels, %llu bytes a row, passes the 2 GiB that memory shared with the "
                      "compositor holds",
                      frame.Width, frame.Height, static_cast<unsigned long long>(stride));
        return Error(ErrorTooLarge, detail);
    }
    layout.Width = width;
    layout.Height = height;
    layout.Stride = static_cast<int>(stride);
    layout.Format = frame.Format;
    layout.Size = static_cast<size_t>(size);
    return {};
}

TFilledBuffer FilledBuffer(const uint8_t* bits, const TBufferLayout& layout, bool yInvert)
{
    return {bits, layout.Width, layout.Height, layout.Stride, layout.Format, yInvert};
}

} // namespace Vcl::Wayland
