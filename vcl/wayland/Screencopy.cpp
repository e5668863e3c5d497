/*
 * Turns the events of a wlr-screencopy frame into the fields of a TFrame that the reader waits on.
 * Constructing a TScreencopyFrame requests the capture and registers the listener; dispatched
 * events then fill in Frame until Described is set. Only after that can Capture pass a matching
 * buffer, and Ready or Failed ends the copy.
 */
#include "Screencopy.h"

#include <cstring>

namespace Vcl::Wayland {

namespace {

TFrame& FrameOf(void* data)
{
    return *static_cast<TFrame*>(data);
}

// A buffer kind the compositor can fill.
void Buffer(void* data, zwlr_screencopy_frame_v1* copy, uint32_t format, uint32_t width, uint32_t height,
            uint32_t stride)
{
    TFrame& frame = FrameOf(data);
    ScreencopyBuffer(frame, format, width, height, stride);
    // Before version 3 the one buffer event is the whole description.
    if (zwlr_screencopy_frame_v1_get_version(copy) < 3) {
        frame.Described = true;
    }
}

// A set bit means the rows arrive bottom up; the reader looks at YInvert only once Ready is set.
void Flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags)
{
    FrameOf(data).YInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void Ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
{
    FrameOf(data).Ready = true;
}

void Failed(void* data, zwlr_screencopy_frame_v1*)
{
    FrameOf(data).Failed = true;
}

// Damage is of no use to a full copy, and dmabuf offers are passed over because the buffers are
// shared memory. Both still need a function, since libwayland aborts on an event whose listener
// slot is null.
void Damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void LinuxDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}

void BufferDone(void* data, zwlr_screencopy_frame_v1*)
{
    FrameOf(data).Described = true;
}

constexpr zwlr_screencopy_frame_v1_listener FrameListener{Buffer, Flags, Ready, Failed, Damage, LinuxDmabuf,
                                                          BufferDone};

} // namespace

template <>
void TProxyDestroy<zwlr_screencopy_manager_v1>::operator()(zwlr_screencopy_manager_v1* manager) const
{
    zwlr_screencopy_manager_v1_destroy(manager);
}

template <>
void TProxyDestroy<zwlr_screencopy_frame_v1>::operator()(zwlr_screencopy_frame_v1* copy) const
{
    zwlr_screencopy_frame_v1_destroy(copy);
}

bool TScreencopy::Offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) != 0) {
        return false;
    }
    manager_.reset(Bind<zwlr_screencopy_manager_v1>(registry, name, zwlr_screencopy_manager_v1_interface, version, 3));
    return true;
}

// The 0 leaves the cursor out of the picture. The manager must be bound already, so callers check
// Offered() first.
TScreencopyFrame::TScreencopyFrame(const TScreencopy& screencopy, wl_output* output)
    : copy_(zwlr_screencopy_manager_v1_capture_output(screencopy.manager_.get(), 0, output))
{
    zwlr_screencopy_frame_v1_add_listener(copy_.get(), &FrameListener, &Frame);
}

void TScreencopyFrame::Capture(wl_buffer* buffer, const TBufferLayout&)
{
    // Only queues the request; the buffer must live until Ready or Failed arrives.
    zwlr_screencopy_frame_v1_copy(copy_.get(), buffer);
}

} // namespace Vcl::Wayland
