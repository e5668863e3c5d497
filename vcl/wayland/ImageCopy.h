#pragma once

// ext-image-copy-capture: the standard successor of wlr-screencopy, which compositors have
// begun to retire. A session on an output's image source, of which one frame is copied.

#include "Connection.h"
#include "Frame.h"

#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"

namespace Vcl::Wayland {

template <>
void TProxyDestroy<ext_image_copy_capture_manager_v1>::operator()(ext_image_copy_capture_manager_v1* proxy) const;
template <>
void TProxyDestroy<ext_output_image_capture_source_manager_v1>::operator()(ext_output_image_capture_source_manager_v1* proxy) const;
template <>
void TProxyDestroy<ext_image_capture_source_v1>::operator()(ext_image_capture_source_v1* proxy) const;
template <>
void TProxyDestroy<ext_image_copy_capture_session_v1>::operator()(ext_image_copy_capture_session_v1* proxy) const;
template <>
void TProxyDestroy<ext_image_copy_capture_frame_v1>::operator()(ext_image_copy_capture_frame_v1* proxy) const;

class TImageCopy {
public:
    // Takes the protocol's manager and the manager of outputs' sources; false for any other
    // global.
    bool Offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    // Only outputs' sources make it of use here.
    bool Offered() const { return manager_ != nullptr && outputSources_ != nullptr; }

private:
    friend class TImageCopyFrame;
    TProxy<ext_image_copy_capture_manager_v1> manager_;
    TProxy<ext_output_image_capture_source_manager_v1> outputSources_;
};

// One frame of a session on an output; its damage is of no interest. The session describes
// the buffers it can fill into Frame; Capture hands it one, and Frame says when it is
// filled, or that the session described other buffers meanwhile (Renewed), when Capture
// may be called again.
class TImageCopyFrame {
public:
    TImageCopyFrame(const TImageCopy& imageCopy, wl_output* output);
    TImageCopyFrame(const TImageCopyFrame&) = delete;
    TImageCopyFrame& operator=(const TImageCopyFrame&) = delete;

    void Capture(wl_buffer* buffer, const TBufferLayout& layout);

    // Where the listeners write: the object stays where it was made.
    TFrame Frame;

private:
    // The frame goes before its session, the session before its source.
    TProxy<ext_image_capture_source_v1> source_;
    TProxy<ext_image_copy_capture_session_v1> session_;
    TProxy<ext_image_copy_capture_frame_v1> copy_;
};

} // namespace Vcl::Wayland
