/*
 * Turns the events of an image copy capture session, and of the frame copied in it, into one
 * TFrame, and sends the requests that set them off. The listeners get that TFrame as their user
 * data and pass events to the functions of Frame.h, or set a flag themselves. Making a
 * TImageCopyFrame opens the source and the session; the caller then lets events come in until the
 * session has described its buffers, makes one, and hands it to Capture.
 */
#include "ImageCopy.h"

#include <cstring>

namespace Vcl::Wayland {

namespace {

// The pointer is the &Frame given to both add_listener calls below; the cast holds only as long as
// those pass a TFrame.
TFrame& FrameOf(void* data)
{
    return *static_cast<TFrame*>(data);
}

// The session's buffer constraints. The client lays out a shared memory buffer itself:
// rows of 4 bytes a pixel, as every format read here has.
void BufferSize(void* data, ext_image_copy_capture_session_v1*, uint32_t width, uint32_t height)
{
    SessionBufferSize(FrameOf(data), width, height);
}

void ShmFormat(void* data, ext_image_copy_capture_session_v1*, uint32_t format)
{
    SessionShmFormat(FrameOf(data), format);
}

void DmabufDevice(void* data, ext_image_copy_capture_session_v1*, wl_array*)
{
    SessionOtherConstraint(FrameOf(data));
}

void DmabufFormat(void* data, ext_image_copy_capture_session_v1*, uint32_t, wl_array*)
{
    SessionOtherConstraint(FrameOf(data));
}

void Done(void* data, ext_image_copy_capture_session_v1*)
{
    SessionDone(FrameOf(data));
}

// The session itself is over, so there is no reason to weigh as in ImageFailed: the flag is set
// outright.
void Stopped(void* data, ext_image_copy_capture_session_v1*)
{
    FrameOf(data).Failed = true;
}

// The position decides which event a function gets. Done and Stopped have the same signature, so
// swapping them would still compile. libwayland keeps the pointer to the table, which therefore
// has to outlive the proxies.
constexpr ext_image_copy_capture_session_v1_listener SessionListener{BufferSize,   ShmFormat, DmabufDevice,
                                                                    DmabufFormat, Done,      Stopped};

// The output's transform is known from wl_output already.
void ImageTransform(void*, ext_image_copy_capture_frame_v1*, uint32_t) {}
void ImageDamage(void*, ext_image_copy_capture_frame_v1*, int32_t, int32_t, int32_t, int32_t) {}
void ImagePresentationTime(void*, ext_image_copy_capture_frame_v1*, uint32_t, uint32_t, uint32_t) {}

void ImageReady(void* data, ext_image_copy_capture_frame_v1*)
{
    FrameOf(data).Ready = true;
}

void ImageFailed(void* data, ext_image_copy_capture_frame_v1*, uint32_t reason)
{
    ImageCopyFailed(FrameOf(data), reason);
}

// ImageTransform and ImageFailed share a signature too: their places must follow the protocol's
// order of events.
constexpr ext_image_copy_capture_frame_v1_listener ImageFrameListener{ImageTransform, ImageDamage,
                                                                      ImagePresentationTime, ImageReady, ImageFailed};

} // namespace

template <>
void TProxyDestroy<ext_image_copy_capture_manager_v1>::operator()(ext_image_copy_capture_manager_v1* proxy) const
{
    ext_image_copy_capture_manager_v1_destroy(proxy);
}

template <>
void TProxyDestroy<ext_output_image_capture_source_manager_v1>::operator()(ext_output_image_capture_source_manager_v1* proxy) const
{
    ext_output_image_capture_source_manager_v1_destroy(proxy);
}

template <>
void TProxyDestroy<ext_image_capture_source_v1>::operator()(ext_image_capture_source_v1* proxy) const
{
    ext_image_capture_source_v1_destroy(proxy);
}

template <>
void TProxyDestroy<ext_image_copy_capture_session_v1>::operator()(ext_image_copy_capture_session_v1* proxy) const
{
    ext_image_copy_capture_session_v1_destroy(proxy);
}

template <>
void TProxyDestroy<ext_image_copy_capture_frame_v1>::operator()(ext_image_copy_capture_frame_v1* proxy) const
{
    ext_image_copy_capture_frame_v1_destroy(proxy);
}

// The two globals may be announced in either order: each fills its own proxy, and Offered turns
// true once both are there.
bool TImageCopy::Offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, ext_image_copy_capture_manager_v1_interface.name) == 0) {
        manager_.reset(Bind<ext_image_copy_capture_manager_v1>(registry, name,
                                                               ext_image_copy_capture_manager_v1_interface, version, 1));
        return true;
    }
    if (std::strcmp(interface, ext_output_image_capture_source_manager_v1_interface.name) == 0) {
        outputSources_.reset(Bind<ext_output_image_capture_source_manager_v1>(
            registry, name, ext_output_image_capture_source_manager_v1_interface, version, 1));
        return true;
    }
    return false;
}

// Both managers must be bound, so Offered has to hold first. The session is created from source_,
// which the order of the members initialises before it. Options of 0 leave the cursor out of the
// picture.
TImageCopyFrame::TImageCopyFrame(const TImageCopy& imageCopy, wl_output* output)
    : source_(ext_output_image_capture_source_manager_v1_create_source(imageCopy.outputSources_.get(), output)),
      session_(ext_image_copy_capture_manager_v1_create_session(imageCopy.manager_.get(), source_.get(), 0))
{
    ext_image_copy_capture_session_v1_add_listener(session_.get(), &SessionListener, &Frame);
}

void TImageCopyFrame::Capture(wl_buffer* buffer, const TBufferLayout& layout)
{
    // A frame is captured once: another attempt takes a new one.
    copy_.reset(ext_image_copy_capture_session_v1_create_frame(session_.get()));
    ext_image_copy_capture_frame_v1_add_listener(copy_.get(), &ImageFrameListener, &Frame);
    ext_image_copy_capture_frame_v1_attach_buffer(copy_.get(), buffer);
    // The whole buffer counts as damaged, as it holds no earlier picture to update: for 1920x1080
    // the rectangle 0, 0, 1920, 1080. Buffer and damage must be stated before the capture request.
    ext_image_copy_capture_frame_v1_damage_buffer(copy_.get(), 0, 0, layout.Width, layout.Height);
    ext_image_copy_capture_frame_v1_capture(copy_.get());
}

} // namespace Vcl::Wayland
