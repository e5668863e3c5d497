#pragma once

// wlr-screencopy: the compositor copies an output into a buffer of ours, one frame at a
// time. Where image copy capture is offered too, that is taken instead.

#include "Connection.h"
#include "Frame.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace Vcl::Wayland {

template <>
void TProxyDestroy<zwlr_screencopy_manager_v1>::operator()(zwlr_screencopy_manager_v1* manager) const;
template <>
void TProxyDestroy<zwlr_screencopy_frame_v1>::operator()(zwlr_screencopy_frame_v1* copy) const;

class TScreencopy {
public:
    // Takes the protocol's manager; false for any other global.
    bool Offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    bool Offered() const { return manager_ != nullptr; }

private:
    friend class TScreencopyFrame;
    TProxy<zwlr_screencopy_manager_v1> manager_;
};

// One copy of an output. The compositor describes the buffers it can fill into Frame;
// Capture hands it one, and Frame says when it is filled.
class TScreencopyFrame {
public:
    TScreencopyFrame(const TScreencopy& screencopy, wl_output* output);
    TScreencopyFrame(const TScreencopyFrame&) = delete;
    TScreencopyFrame& operator=(const TScreencopyFrame&) = delete;

    void Capture(wl_buffer* buffer, const TBufferLayout& layout);

    // Where the listener writes: the object stays where it was made.
    TFrame Frame;

private:
    TProxy<zwlr_screencopy_frame_v1> copy_;
};

} // namespace Vcl::Wayland
