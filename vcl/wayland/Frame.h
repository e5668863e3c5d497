#pragma once

// What the compositor says of one copy of an output, in either protocol: the buffer it can
// fill, and how the copy went; and the buffer made for it, whose numbers alone the copy
// uses. Pure, without the protocol: the listeners hand their events to the functions here,
// and so can a test or a fuzzer.

#include "PixelCopy.h"

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace Vcl::Wayland {

struct TFrame {
    uint32_t Format = 0;        // the one taken, a Readable one
    uint32_t OfferedFormat = 0; // the first offered, for the message when none is readable
    bool HasFormat = false;
    bool HasOffer = false;
    // The buffer as the compositor asks for it, in its own numbers: anything 32 bits hold.
    // A stride of 0 leaves the rows' layout to us (image copy capture).
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Stride = 0;
    bool Described = false; // every buffer kind announced
    bool YInvert = false;
    bool Ready = false;
    bool Failed = false;
    // The compositor described other buffers after a description was complete (image copy
    // capture sends a new batch when the output changes): the copy under way fills a
    // buffer made for the old one.
    bool Renewed = false;
};

// ---- wlr-screencopy: each buffer kind in one event; the first readable one is taken, and
// what comes later changes nothing.
void ScreencopyBuffer(TFrame& frame, uint32_t format, uint32_t width, uint32_t height, uint32_t stride);

// ---- image copy capture: the session's constraints come in batches, each ended by done;
// a batch after a complete one replaces it.
void SessionBufferSize(TFrame& frame, uint32_t width, uint32_t height);
void SessionShmFormat(TFrame& frame, uint32_t format);
// A dma-buf device or format: of no use here, but the start of a batch all the same.
void SessionOtherConstraint(TFrame& frame);
void SessionDone(TFrame& frame);
// The frame's failure; a reason of buffer constraints means the session has described
// other buffers, and the copy may be tried again.
void ImageCopyFailed(TFrame& frame, uint32_t reason);

// Before a buffer is handed over: what an earlier copy, or a batch before the description
// taken, said is forgotten; the description is kept.
void ForgetCopy(TFrame& frame);

// The buffer a copy is made into, as it was made.
struct TBufferLayout {
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    uint32_t Format = 0;
    size_t Size = 0; // Stride * Height, at most what a wl_shm pool holds
};

// The buffer for the frame's description, on an output whose mode is width x height (in
// the panel's own orientation, as buffers are): ErrorSizeChanged where the compositor asks
// for another size or too narrow a row, ErrorTooLarge where the buffer would pass what
// shared memory for the compositor holds (wl_shm sizes pools in 32 bits).
std::error_code LayoutBuffer(const TFrame& frame, int width, int height, TBufferLayout& layout);

// The filled buffer at `bits`, read with the layout it was made with.
TFilledBuffer FilledBuffer(const uint8_t* bits, const TBufferLayout& layout, bool yInvert);

} // namespace Vcl::Wayland
