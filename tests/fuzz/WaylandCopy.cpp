// The Wayland compositor's events into the reader (vcl/wayland): outputs with their modes,
// transforms and logical places, the buffer kinds a copy offers (wlr-screencopy's buffer
// events, ext-image-copy-capture's constraints), the copy's flags and end, and the pixels
// it writes, into the frame the reader keeps and the pixel copy into the bitmap. A
// compositor of the harness's own, on libwayland-server in a thread of its own, plays the
// input as its answers over a socket pair (WAYLAND_SOCKET), and the reader is the
// program's own, from Connect on. A copy the compositor leaves unanswered is ended with a
// protocol error, as a compositor that goes away, so that no run waits for the reader's
// time limit.
//
// The input (Input.h): the globals offered (a byte of flags: wl_shm, wlr-screencopy,
// ext-image-copy-capture, its output source manager, xdg-output), screencopy's version,
// the outputs (a count, then each one's place, transform, mode, scale, version, name and
// logical place), the rectangle the bitmap asks for, the events that describe the copy and
// those that end it, and then the pixels.

#include "Input.h"

#include "vcl/wayland/Screen.h"

#include <wayland-server.h>

#include "ext-image-capture-source-v1-server-protocol.h"
#include "ext-image-copy-capture-v1-server-protocol.h"
#include "wlr-screencopy-unstable-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// One event for the harness compositor to send. The switch that plays it takes Kind modulo its own
// number of cases, so one byte means different events in different places: 10 is buffer_done in
// ScreencopyDescription (10 % 4 = 2) and done in CreateSession (10 % 6 = 4). A to D go out as
// read, and a case that needs fewer values ignores the rest.
struct TEvent {
    uint8_t Kind = 0;
    uint32_t A = 0, B = 0, C = 0, D = 0;
};

// What one wl_output and its xdg-output tell the client. Apart from Version, which Parse keeps
// within 1 to 4, the values are sent as the input gives them, negative sizes and unknown
// transforms included.
struct TOutputScript {
    int32_t X = 0, Y = 0;
    int32_t Transform = 0;
    int32_t Width = 0, Height = 0;
    uint32_t ModeFlags = 0;
    int32_t Scale = 1;
    uint32_t Version = 1;
    std::string Name;
    int32_t LogicalX = 0, LogicalY = 0, LogicalWidth = 0, LogicalHeight = 0;
};

// A whole run, parsed before the server thread starts and left unchanged after that, so both
// threads read it without a lock. The output globals hold pointers into Outputs, so that vector
// must not grow or move while the display lives.
struct TScript {
    uint8_t Globals = 0;
    uint32_t ScreencopyVersion = 3;
    std::vector<TOutputScript> Outputs;
    // 0 asks the reader for shared pixels, 1 reads the whole screen into plain memory, 2 reads the
    // rectangle below. ReadInto also falls back to the rectangle when the screen is empty or too
    // large.
    uint8_t TargetKind = 0;
    int32_t TargetX = 0, TargetY = 0;
    int TargetWidth = 0, TargetHeight = 0;
    // Played when a screencopy frame or an image copy session is created.
    std::vector<TEvent> Description;
    // Played when the client asks for the copy itself, after the pixels are in its buffer.
    std::vector<TEvent> Copy;
    std::string Pixels;
};

// Bits of TScript::Globals. The three higher bits of the byte have no effect.
enum : uint8_t { OfferShm = 1, OfferScreencopy = 2, OfferImageCopy = 4, OfferOutputSources = 8, OfferXdg = 16 };

std::vector<TEvent> Events(Fuzz::TInput& input)
{
    // 0 to 8 events, which bounds what one request can set off.
    std::vector<TEvent> events(input.U8() % 9);
    for (TEvent& event : events) {
        // A braced list is evaluated from left to right, so the bytes are taken as Kind, A, B, C,
        // D. Arguments of a function call would have no such fixed order, and a seed could then
        // mean different things under different compilers.
        event = {input.U8(), input.U32(), input.U32(), input.U32(), input.U32()};
    }
    return events;
}

// The order of the reads is the input's format: moving, adding or dropping one changes the meaning
// of every later byte in existing seeds.
TScript Parse(Fuzz::TInput& input)
{
    TScript script;
    script.Globals = input.U8();
    // 1 to 3: a byte of 5 gives 5 % 3 + 1 = 3, the version where descriptions end with
    // buffer_done.
    script.ScreencopyVersion = input.U8() % 3 + 1;
    // With 0 the compositor offers no wl_output at all.
    script.Outputs.resize(input.U8() % 4);
    for (TOutputScript& output : script.Outputs) {
        output.X = input.I32();
        output.Y = input.I32();
        output.Transform = input.U8();
        output.Width = input.I32();
        output.Height = input.I32();
        output.ModeFlags = input.U8();
        output.Scale = input.I32();
        // 1 to 4, which covers a wl_output without scale and done (1), with them (2 and 3) and
        // with a name as well (4).
        output.Version = input.U8() % 4 + 1;
        output.Name = input.Text();
        output.LogicalX = input.I32();
        output.LogicalY = input.I32();
        output.LogicalWidth = input.I32();
        output.LogicalHeight = input.I32();
    }
    script.TargetKind = input.U8() % 3;
    script.TargetX = input.I32();
    script.TargetY = input.I32();
    // 0 to 256 on each side; ReadInto raises a 0 to 1.
    script.TargetWidth = input.U16() % 257;
    script.TargetHeight = input.U16() % 257;
    script.Description = Events(input);
    script.Copy = Events(input);
    // Takes all that is left, so it has to stay the last read.
    script.Pixels = input.Bytes(input.Left());
    return script;
}

// ---- The compositor ----------------------------------------------------------------------

struct TCompositor {
    const TScript* Script = nullptr;
    wl_display* Display = nullptr;
    std::vector<const TOutputScript*> OutputOf; // by global
};

// The cast is unchecked. It holds for the screencopy, image copy, source and xdg-output managers,
// for screencopy frames and for sessions; a wl_output carries its TOutputScript and an image copy
// frame its TImageFrame instead.
TCompositor* CompositorOf(wl_resource* resource)
{
    return static_cast<TCompositor*>(wl_resource_get_user_data(resource));
}

// Serves as the destroy or release request of several interfaces. Destroying the resource also
// runs the destructor it was given, which is how an image copy frame frees its state.
void DestroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

// The pixels into the client's buffer, as far as both go.
void Fill(const TScript& script, wl_resource* bufferResource)
{
    // Null for no buffer and for one that is not wl_shm memory; the copy then goes on without
    // pixels, and its events are still sent.
    wl_shm_buffer* buffer = bufferResource != nullptr ? wl_shm_buffer_get(bufferResource) : nullptr;
    if (buffer == nullptr) {
        return;
    }
    // The client chose this size, the input the number of pixel bytes, and the smaller one counts:
    // a stride of 16 and a height of 2 with 20 bytes of pixels fills 20 of 32 bytes and leaves the
    // rest as the client had it.
    const size_t size = static_cast<size_t>(wl_shm_buffer_get_stride(buffer)) *
                        static_cast<size_t>(wl_shm_buffer_get_height(buffer));
    // The pool is a file the client may have shortened. Between begin and end libwayland turns the
    // resulting SIGBUS into a protocol error for that client instead of letting it end the
    // process.
    wl_shm_buffer_begin_access(buffer);
    std::memcpy(wl_shm_buffer_get_data(buffer), script.Pixels.data(), std::min(size, script.Pixels.size()));
    wl_shm_buffer_end_access(buffer);
}

// A compositor that stops answering: the client learns it at once.
void GiveUp(wl_resource* resource)
{
    // A protocol error is fatal to the connection, so a client blocked on an answer returns with
    // an error instead of waiting on.
    wl_resource_post_error(resource, 0, "the script ends here");
}

// wl_output and xdg-output.

void BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    const auto* output = static_cast<const TOutputScript*>(data);
    version = std::min(version, output->Version);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    static const struct wl_output_interface implementation = {DestroyResource};
    // The script's output becomes the resource's user data, where GetXdgOutput finds the logical
    // place that belongs to it.
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
    wl_output_send_geometry(resource, output->X, output->Y, 300, 200, 0, "Harness", "Output", output->Transform);
    wl_output_send_mode(resource, output->ModeFlags, output->Width, output->Height, 60000);
    // A client must not be sent events newer than the version it bound. At version 2 it gets scale
    // and done but no name, at version 1 geometry and mode alone.
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        wl_output_send_scale(resource, output->Scale);
    }
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) {
        wl_output_send_name(resource, output->Name.c_str());
    }
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(resource);
    }
}

void GetXdgOutput(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* outputResource)
{
    wl_resource* resource = wl_resource_create(client, &zxdg_output_v1_interface, wl_resource_get_version(manager), id);
    static const struct zxdg_output_v1_interface implementation = {DestroyResource};
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
    // The xdg-output has no data of its own; its values come from the wl_output the client passed
    // in.
    const auto* output = static_cast<const TOutputScript*>(wl_resource_get_user_data(outputResource));
    zxdg_output_v1_send_logical_position(resource, output->LogicalX, output->LogicalY);
    zxdg_output_v1_send_logical_size(resource, output->LogicalWidth, output->LogicalHeight);
    if (wl_resource_get_version(resource) >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) {
        zxdg_output_v1_send_name(resource, output->Name.c_str());
    }
    zxdg_output_v1_send_done(resource);
    // From version 3 on, xdg-output leaves the end of a batch to wl_output's done, so that one is
    // sent too, provided the wl_output is new enough to have it.
    if (wl_resource_get_version(outputResource) >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(outputResource);
    }
}

void BindXdg(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &zxdg_output_manager_v1_interface,
                                               static_cast<int>(std::min(version, 3u)), id);
    static const struct zxdg_output_manager_v1_interface implementation = {DestroyResource, GetXdgOutput};
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
}

// wlr-screencopy.

bool ScreencopyDescription(const TScript& script, wl_resource* frame)
{
    const int version = wl_resource_get_version(frame);
    // True once the client has an answer it can act on: any buffer event before version 3,
    // buffer_done from version 3 on, or failed. If it stays false, CaptureOutput ends the
    // connection.
    bool described = false;
    for (const TEvent& event : script.Description) {
        switch (event.Kind % 4) {
        case 0:
            zwlr_screencopy_frame_v1_send_buffer(frame, event.A, event.B, event.C, event.D);
            // Before version 3 no event closes the list, so a single buffer event is already a
            // full description. Later buffer events in the script are still sent.
            described = described || version < 3;
            break;
        case 1:
            if (version >= 3) {
                zwlr_screencopy_frame_v1_send_linux_dmabuf(frame, event.A, event.B, event.C);
            }
            break;
        case 2:
            if (version >= 3) {
                zwlr_screencopy_frame_v1_send_buffer_done(frame);
                described = true;
            }
            break;
        case 3:
            // A failed frame is finished, so the rest of the description is dropped. It counts as
            // described because the client has its answer.
            zwlr_screencopy_frame_v1_send_failed(frame);
            return true;
        }
    }
    return described;
}

void ScreencopyCopy(wl_client*, wl_resource* frame, wl_resource* buffer)
{
    const TScript& script = *CompositorOf(frame)->Script;
    // The pixels go in before any event, so they are in place when ready arrives.
    Fill(script, buffer);
    const int version = wl_resource_get_version(frame);
    bool ended = false;
    // From version 3 on, buffer events end with buffer_done.
    bool describing = false;
    for (const TEvent& event : script.Copy) {
        // Tracks a buffer description that is still open. Kinds 4, 0, 5 give true, true, false;
        // kinds 4, 2 leave it true, and the buffer_done after the loop closes it.
        describing = event.Kind % 6 == 4 || (describing && event.Kind % 6 != 5);
        switch (event.Kind % 6) {
        case 0:
            zwlr_screencopy_frame_v1_send_flags(frame, event.A);
            break;
        case 1:
            if (version >= 2) {
                zwlr_screencopy_frame_v1_send_damage(frame, event.A, event.B, event.C, event.D);
            }
            break;
        case 2:
            // The first argument is the high half of the seconds, A the low half and B the
            // nanoseconds. The loop does not stop here, so the client may also meet events that
            // follow the end, even a second ready or failed.
            zwlr_screencopy_frame_v1_send_ready(frame, 0, event.A, event.B);
            ended = true;
            break;
        case 3:
            zwlr_screencopy_frame_v1_send_failed(frame);
            ended = true;
            break;
        case 4:
            // A description after the end: the buffer that was already filled stands.
            zwlr_screencopy_frame_v1_send_buffer(frame, event.A, event.B, event.C, event.D);
            break;
        case 5:
            if (version >= 3) {
                zwlr_screencopy_frame_v1_send_buffer_done(frame);
            }
            break;
        }
    }
    if (describing && version >= 3) {
        zwlr_screencopy_frame_v1_send_buffer_done(frame);
    }
    // Flags, damage or a new description do not finish a copy; without ready or failed the client
    // would wait on.
    if (!ended) {
        GiveUp(frame);
    }
}

// A real compositor would hold this copy back until the screen changes; here it is answered at
// once, like a plain one.
void ScreencopyCopyWithDamage(wl_client* client, wl_resource* frame, wl_resource* buffer)
{
    ScreencopyCopy(client, frame, buffer);
}

// Which output is asked for makes no difference, since the script has one description for all of
// them.
void CaptureOutput(wl_client* client, wl_resource* manager, uint32_t id, int32_t, wl_resource*)
{
    wl_resource* frame =
        wl_resource_create(client, &zwlr_screencopy_frame_v1_interface, wl_resource_get_version(manager), id);
    static const struct zwlr_screencopy_frame_v1_interface implementation = {ScreencopyCopy, DestroyResource,
                                                                             ScreencopyCopyWithDamage};
    // The compositor passes from manager to frame as user data, and must be set before the
    // description or a copy request looks for the script.
    wl_resource_set_implementation(frame, &implementation, CompositorOf(manager), nullptr);
    if (!ScreencopyDescription(*CompositorOf(manager)->Script, frame)) {
        GiveUp(frame);
    }
}

// The region is dropped, so the described buffer need not match what the client asked for.
void CaptureOutputRegion(wl_client* client, wl_resource* manager, uint32_t id, int32_t overlay, wl_resource* output,
                         int32_t, int32_t, int32_t, int32_t)
{
    CaptureOutput(client, manager, id, overlay, output);
}

void BindScreencopy(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    const auto* compositor = static_cast<TCompositor*>(data);
    wl_resource* resource = wl_resource_create(client, &zwlr_screencopy_manager_v1_interface,
                                               static_cast<int>(std::min(version, compositor->Script->ScreencopyVersion)), id);
    static const struct zwlr_screencopy_manager_v1_interface implementation = {CaptureOutput, CaptureOutputRegion,
                                                                               DestroyResource};
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
}

// ext-image-copy-capture on ext-output-image-capture-source.

struct TImageFrame {
    TCompositor* Compositor;
    wl_resource* Session;
    // Null until the client attaches a buffer. Fill accepts that and writes nothing.
    wl_resource* Buffer = nullptr;
};

// Runs when the client destroys the frame and also when its connection ends, so the state is freed
// either way.
void DestroyImageFrame(wl_resource* resource)
{
    delete static_cast<TImageFrame*>(wl_resource_get_user_data(resource));
}

// Remembers the buffer; no pixel is written before Capture.
void AttachBuffer(wl_client*, wl_resource* resource, wl_resource* buffer)
{
    static_cast<TImageFrame*>(wl_resource_get_user_data(resource))->Buffer = buffer;
}

// Nothing to note: Fill starts at the top of the buffer whatever part the client marks as damaged.
void DamageBuffer(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

void Capture(wl_client*, wl_resource* frame)
{
    const TImageFrame& state = *static_cast<TImageFrame*>(wl_resource_get_user_data(frame));
    const TScript& script = *state.Compositor->Script;
    Fill(script, state.Buffer);
    bool ended = false;
    // Constraints end with done, which the protocol owes after every batch of them.
    bool constraining = false;
    for (const TEvent& event : script.Copy) {
        // Tracks constraints that still lack their done. Kinds 5, 3 leave it true past ready, so a
        // done follows the loop; kinds 5, 7 close it within the loop.
        constraining = (event.Kind % 8 == 5 || event.Kind % 8 == 6) || (constraining && event.Kind % 8 != 7);
        switch (event.Kind % 8) {
        case 0:
            ext_image_copy_capture_frame_v1_send_transform(frame, event.A);
            break;
        case 1:
            ext_image_copy_capture_frame_v1_send_damage(frame, static_cast<int32_t>(event.A),
                                                        static_cast<int32_t>(event.B), static_cast<int32_t>(event.C),
                                                        static_cast<int32_t>(event.D));
            break;
        case 2:
            ext_image_copy_capture_frame_v1_send_presentation_time(frame, 0, event.A, event.B);
            break;
        case 3:
            ext_image_copy_capture_frame_v1_send_ready(frame);
            ended = true;
            break;
        case 4:
            // 0 to 2, the failure reasons the protocol defines.
            ext_image_copy_capture_frame_v1_send_failed(frame, event.A % 3);
            ended = true;
            break;
        // The session's constraints may change at any time, also as a copy ends.
        case 5:
            ext_image_copy_capture_session_v1_send_buffer_size(state.Session, event.A, event.B);
            break;
        case 6:
            ext_image_copy_capture_session_v1_send_shm_format(state.Session, event.A);
            break;
        case 7:
            ext_image_copy_capture_session_v1_send_done(state.Session);
            break;
        }
    }
    if (constraining) {
        ext_image_copy_capture_session_v1_send_done(state.Session);
    }
    // Session constraints alone do not end a copy, so a script without ready or failed ends the
    // connection.
    if (!ended) {
        GiveUp(frame);
    }
}

void CreateFrame(wl_client* client, wl_resource* session, uint32_t id)
{
    wl_resource* frame = wl_resource_create(client, &ext_image_copy_capture_frame_v1_interface, 1, id);
    static const struct ext_image_copy_capture_frame_v1_interface implementation = {DestroyResource, AttachBuffer,
                                                                                    DamageBuffer, Capture};
    // The resource owns this state and hands it to DestroyImageFrame when it goes.
    wl_resource_set_implementation(frame, &implementation, new TImageFrame{CompositorOf(session), session},
                                   DestroyImageFrame);
}

// The source and the options are ignored; the script's description holds for any session.
void CreateSession(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*, uint32_t)
{
    wl_resource* session = wl_resource_create(client, &ext_image_copy_capture_session_v1_interface, 1, id);
    static const struct ext_image_copy_capture_session_v1_interface implementation = {CreateFrame, DestroyResource};
    wl_resource_set_implementation(session, &implementation, CompositorOf(manager), nullptr);
    // Set by done or stopped, and the first of them ends the loop: of kinds 0, 1, 4, 0 the last is
    // not sent.
    bool described = false;
    for (const TEvent& event : CompositorOf(manager)->Script->Description) {
        switch (event.Kind % 6) {
        case 0:
            ext_image_copy_capture_session_v1_send_buffer_size(session, event.A, event.B);
            break;
        case 1:
            ext_image_copy_capture_session_v1_send_shm_format(session, event.A);
            break;
        case 2: {
            wl_array device;
            wl_array_init(&device);
            // wl_array_add returns null when memory runs out, and the device is then sent as an
            // empty array. Otherwise it holds the four bytes of A.
            if (void* at = wl_array_add(&device, sizeof event.A)) {
                std::memcpy(at, &event.A, sizeof event.A);
            }
            ext_image_copy_capture_session_v1_send_dmabuf_device(session, &device);
            // The event has copied the array into its message by now, so it can be released at
            // once.
            wl_array_release(&device);
            break;
        }
        case 3: {
            // Left empty: a format offered without a single modifier.
            wl_array modifiers;
            wl_array_init(&modifiers);
            ext_image_copy_capture_session_v1_send_dmabuf_format(session, event.A, &modifiers);
            wl_array_release(&modifiers);
            break;
        }
        case 4:
            ext_image_copy_capture_session_v1_send_done(session);
            described = true;
            break;
        case 5:
            ext_image_copy_capture_session_v1_send_stopped(session);
            described = true;
            break;
        }
        if (described) {
            break;
        }
    }
    // Sizes and formats without a closing done leave the client waiting for the rest.
    if (!described) {
        GiveUp(session);
    }
}

// The script holds no answer for a cursor session, so asking for one ends the connection and no
// session is created.
void CreatePointerCursorSession(wl_client*, wl_resource* manager, uint32_t, wl_resource*, wl_resource*)
{
    GiveUp(manager);
}

void BindImageCopy(wl_client* client, void* data, uint32_t, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &ext_image_copy_capture_manager_v1_interface, 1, id);
    static const struct ext_image_copy_capture_manager_v1_interface implementation = {
        CreateSession, CreatePointerCursorSession, DestroyResource};
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
}

// The source remembers no output, as CreateSession does not look at it.
void CreateSource(wl_client* client, wl_resource*, uint32_t id, wl_resource*)
{
    wl_resource* source = wl_resource_create(client, &ext_image_capture_source_v1_interface, 1, id);
    static const struct ext_image_capture_source_v1_interface implementation = {DestroyResource};
    wl_resource_set_implementation(source, &implementation, nullptr, nullptr);
}

void BindOutputSources(wl_client* client, void* data, uint32_t, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &ext_output_image_capture_source_manager_v1_interface, 1, id);
    static const struct ext_output_image_capture_source_manager_v1_interface implementation = {CreateSource,
                                                                                               DestroyResource};
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
}

// ---- The run -----------------------------------------------------------------------------

// The bitmap's rectangle, as the library asks for it: the whole screen where the harness
// can hold it, in the reader's own memory or in memory of its own, else a part of it.
std::error_code ReadInto(Vcl::Desktop::TScreenReader& reader, const TScript& script)
{
    const int width = reader.Width();
    const int height = reader.Height();
    Vcl::Desktop::TPixelTarget target;
    std::unique_ptr<Vcl::Desktop::TSharedPixels> shared;
    std::vector<uint8_t> memory;
    // At most 4194304 pixels, 16 MiB at four bytes each: 1920 x 1080 (2073600) is read whole, 3840
    // x 2160 (8294400) in part. The product is taken as long long because two int sizes from the
    // compositor could overflow an int.
    const bool whole = script.TargetKind < 2 && width > 0 && height > 0 &&
                       static_cast<long long>(width) * height <= (1 << 22);
    if (whole) {
        target.Width = width;
        target.Height = height;
        target.Stride = width * 4;
        const size_t size = static_cast<size_t>(target.Stride) * static_cast<size_t>(height);
        if (script.TargetKind == 0) {
            shared = reader.SharePixels(size);
        }
        // The reader may have no shared memory to give; plain memory then takes its place, as for
        // kind 1.
        if (shared != nullptr) {
            target.Bits = shared->Bits;
            target.Shared = shared.get();
        } else {
            memory.resize(size);
            target.Bits = memory.data();
        }
    } else {
        // The position is any 32-bit value, so the rectangle may lie partly or wholly outside the
        // screen.
        target.X = script.TargetX;
        target.Y = script.TargetY;
        target.Width = std::max(script.TargetWidth, 1);
        target.Height = std::max(script.TargetHeight, 1);
        target.Stride = target.Width * 4;
        memory.resize(static_cast<size_t>(target.Stride) * static_cast<size_t>(target.Height));
        target.Bits = memory.data();
    }
    // Both kinds of memory are locals of this function, so they outlast the call that writes to
    // them.
    return reader.Read(target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::TInput input(data, size);
    const TScript script = Parse(input);

    // ends[0] goes to the compositor, ends[1] to the reader.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return 0;
    }
    TCompositor compositor;
    compositor.Script = &script;
    compositor.Display = wl_display_create();
    // Without this the client finds no wl_shm. libwayland offers ARGB8888 and XRGB8888 by itself,
    // and the loop adds the other formats.
    if ((script.Globals & OfferShm) != 0) {
        wl_display_init_shm(compositor.Display);
        for (const uint32_t format : {WL_SHM_FORMAT_XBGR8888, WL_SHM_FORMAT_ABGR8888, WL_SHM_FORMAT_XRGB2101010,
                                      WL_SHM_FORMAT_ARGB2101010, WL_SHM_FORMAT_XBGR2101010, WL_SHM_FORMAT_ABGR2101010}) {
            wl_display_add_shm_format(compositor.Display, format);
        }
    }
    for (const TOutputScript& output : script.Outputs) {
        // The global keeps a pointer to the script's element and BindOutput gets it back as data.
        // The cast satisfies the C signature; BindOutput takes it as const again.
        wl_global_create(compositor.Display, &wl_output_interface, static_cast<int>(output.Version),
                         const_cast<TOutputScript*>(&output), BindOutput);
    }
    if ((script.Globals & OfferXdg) != 0) {
        wl_global_create(compositor.Display, &zxdg_output_manager_v1_interface, 3, &compositor, BindXdg);
    }
    if ((script.Globals & OfferScreencopy) != 0) {
        wl_global_create(compositor.Display, &zwlr_screencopy_manager_v1_interface,
                         static_cast<int>(script.ScreencopyVersion), &compositor, BindScreencopy);
    }
    if ((script.Globals & OfferImageCopy) != 0) {
        wl_global_create(compositor.Display, &ext_image_copy_capture_manager_v1_interface, 1, &compositor,
                         BindImageCopy);
    }
    if ((script.Globals & OfferOutputSources) != 0) {
        wl_global_create(compositor.Display, &ext_output_image_capture_source_manager_v1_interface, 1, &compositor,
                         BindOutputSources);
    }
    // Tells the server loop whether the client still exists. Listener has to stay the first
    // member, because the callback turns its address into that of the whole struct.
    struct TClientGone {
        wl_listener Listener{};
        wl_client* Client = nullptr;
    } client;
    client.Client = wl_client_create(compositor.Display, ends[0]);
    client.Listener.notify = [](wl_listener* listener, void*) {
        // The listener is the first member.
        reinterpret_cast<TClientGone*>(listener)->Client = nullptr;
    };
    // Called however the client goes: after a protocol error, when the reader disconnects, or at
    // the deadline below. Without it the loop could destroy a client that is already gone.
    wl_client_add_destroy_listener(client.Client, &client.Listener);

    // The run's end wakes the compositor at once.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wl_event_loop* loop = wl_display_get_event_loop(compositor.Display);
    // The callback does nothing, since waking the dispatch is all that is needed. The counter is
    // not read back, so the descriptor stays readable and later dispatches return at once as well.
    wl_event_source* waking =
        wl_event_loop_add_fd(loop, wake, WL_EVENT_READABLE, [](int, uint32_t, void*) { return 0; }, nullptr);
    std::atomic<bool> stop{false};
    // From here until the join, this thread alone works with the display, which libwayland-server
    // does not protect with locks.
    std::thread server([&compositor, &stop, &client, loop] {
        // Every wait of the reader's is answered or ended by the script; should one be
        // missed, the connection ends long before the reader's own limit.
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!stop.load()) {
            // Events sent by the handlers wait in the client's buffer until they are flushed, so
            // this comes before the loop may sleep.
            wl_display_flush_clients(compositor.Display);
            // At most 100 ms, so the deadline is checked even when nothing happens on the socket.
            wl_event_loop_dispatch(loop, 100);
            if (client.Client != nullptr && std::chrono::steady_clock::now() > due) {
                std::fprintf(stderr, "==fuzz== a wait the script left open: the connection ends\n");
                // Runs the destroy listener, which sets Client to null, so this happens once.
                wl_client_destroy(client.Client);
            }
        }
    });

    // The reader connects to the socket it is handed, as to a compositor's.
    setenv("WAYLAND_SOCKET", std::to_string(ends[1]).c_str(), 1);
    {
        // The scope ends the connection while the server thread still runs, before the run is
        // stopped.
        Vcl::Wayland::TCompositor connected;
        const std::error_code error = Vcl::Wayland::Connect(connected);
        const std::error_code read =
            !error && connected.Reader != nullptr ? ReadInto(*connected.Reader, script) : std::error_code();
        // What became of a seed, for the one who writes them.
        if (std::getenv("KADRIX_FUZZ_TRACE") != nullptr) {
            std::fprintf(stderr, "connect: %s; read: %s\n", error ? error.message().c_str() : "connected",
                         connected.Reader == nullptr ? "no reader" : read ? read.message().c_str() : "read");
        }
    }
    unsetenv("WAYLAND_SOCKET");

    // Set before the wake-up, so that the thread finds it true when its dispatch returns.
    stop = true;
    const uint64_t one = 1;
    if (write(wake, &one, sizeof one) != sizeof one) {
        std::abort();
    }
    // Everything below touches the display from this thread, which is allowed once the server
    // thread has ended.
    server.join();
    // The source goes before its descriptor is closed, while the event loop still exists.
    wl_event_source_remove(waking);
    close(wake);
    // wl_display_destroy does not remove clients, so they go first. Their destructors and the
    // listener still use compositor, script and client, which live until the function returns.
    wl_display_destroy_clients(compositor.Display);
    wl_display_destroy(compositor.Display);
    return 0;
}
