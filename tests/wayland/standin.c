/* A stand-in Wayland compositor for the screen reader's tests. It has no screen: it
 * announces outputs and, when asked for a copy of one through wlr-screencopy or image copy
 * capture (ext-image-copy-capture-v1 on an ext-output-image-capture-source-v1 source),
 * writes a picture from a PPM file into the client's shared memory, in the pixel format and
 * row layout chosen on the command line, or fails in the way asked.
 *
 * Usage: standin SOCKET PICTURE.ppm [OPTION...]
 *   version=N       screencopy manager version, 1 to 3 (default 3)
 *   format=NAME     the one buffer format offered: XRGB8888 ARGB8888 XBGR8888 ABGR8888,
 *                   XRGB2101010 ARGB2101010 XBGR2101010 ABGR2101010, or RGB565, which it
 *                   offers but never writes (default XRGB8888). A 10-bit channel is the
 *                   picture's 8 bits with two low bits below them that run through 0 to 3
 *                   from pixel to pixel: a reader that keeps the top 8 bits gets the
 *                   picture exactly, one that rounds does not.
 *   stride=N        bytes from one row to the next (default 4 bytes a pixel)
 *   y-invert        rows written bottom-up, with the y_invert flag
 *   second          a second output, announced first, right of the picture's
 *   transform=N     the picture output's wl_output transform
 *   failed          answers a copy with "failed"
 *   silent          never answers a copy
 *   vanish          ends, as in a crash, when asked for a copy
 *   resized         offers a buffer 16 pixels wider than the output's mode
 *   no-screencopy   no screencopy manager at all
 *   ext             image copy capture too; its session offers the one format, with the
 *                   output's size, and takes the client's stride (y-invert and stride=
 *                   are screencopy's alone)
 *   offer-first=NAME  the session offers this format before the one it writes, which it
 *                   alone accepts: a reader must take the bitmap's own order when offered
 *   dmabuf          the session offers a dma-buf device and format first
 *   stopped         the session stops instead of sending its constraints
 *   no-output-sources  image copy capture without its output source manager, which
 *                   leaves it of no use for an output
 *   plasma          KDE's output order too (the picture's output first), as KWin announces
 *                   it: a client then takes the compositor for Plasma's
 *   mode=WxH        the picture's output announces this mode, and buffers of its size
 *                   are asked for; a copy writes the part of the picture that fits (sizes
 *                   whose rows or buffers pass 32 bits: a reader must refuse them, never
 *                   wrap them)
 *   renew=WxH       after a copy's ready, the session sends new constraints of this size,
 *                   as a compositor does when the mode changes right after a copy (the
 *                   output's new mode first, where the size is another)
 *   renew-fails     the copy fails with "buffer constraints" after the new constraints
 *                   instead of being ready, as the protocol has it
 *   renewals=N      the first N copies are renewed so (default 1)
 * failed, silent, vanish, resized and mode apply to both protocols.
 * SOCKET is made in XDG_RUNTIME_DIR; "ready" on stdout says it takes clients. What
 * clients ask is logged on stderr. */
#include <wayland-server.h>

#include "ext-image-capture-source-v1-server-protocol.h"
#include "ext-image-copy-capture-v1-server-protocol.h"
#include "kde-output-order-v1-server-protocol.h"
#include "wlr-screencopy-unstable-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct format {
    const char* name;
    uint32_t code;
    int bytes;     /* a pixel's */
    int red;       /* byte of red in a pixel, in memory (deep: bit of the 32-bit word); -1: not written */
    int green;
    int blue;
    uint8_t spare; /* the fourth byte (deep: top two bits): padding, or opaque alpha */
    bool deep;     /* 10 bits a channel */
};

static const struct format formats[] = {
    {"XRGB8888", WL_SHM_FORMAT_XRGB8888, 4, 2, 1, 0, 0x00, false},
    {"ARGB8888", WL_SHM_FORMAT_ARGB8888, 4, 2, 1, 0, 0xff, false},
    {"XBGR8888", WL_SHM_FORMAT_XBGR8888, 4, 0, 1, 2, 0x00, false},
    {"ABGR8888", WL_SHM_FORMAT_ABGR8888, 4, 0, 1, 2, 0xff, false},
    {"XRGB2101010", WL_SHM_FORMAT_XRGB2101010, 4, 20, 10, 0, 0, true},
    {"ARGB2101010", WL_SHM_FORMAT_ARGB2101010, 4, 20, 10, 0, 3, true},
    {"XBGR2101010", WL_SHM_FORMAT_XBGR2101010, 4, 0, 10, 20, 0, true},
    {"ABGR2101010", WL_SHM_FORMAT_ABGR2101010, 4, 0, 10, 20, 3, true},
    {"RGB565", WL_SHM_FORMAT_RGB565, 2, -1, -1, -1, 0, false},
};

struct picture {
    int width;
    int height;
    uint8_t* rgb; /* rows top to bottom, 3 bytes a pixel */
};

struct output {
    struct picture picture;
    int x; /* logical position */
    int y;
    int transform;
    int width; /* of its mode */
    int height;
    struct wl_resource* bound[8]; /* its wl_output resources, for a new mode */
};

static struct {
    int version;
    const struct format* format;
    int stride;
    bool yInvert;
    bool second;
    int transform;
    bool failed;
    bool silent;
    bool vanish;
    bool resized;
    bool noScreencopy;
    bool ext;
    const struct format* offerFirst;
    bool dmabuf;
    bool stopped;
    bool noOutputSources;
    bool plasma;
    int modeWidth; /* 0: the picture's */
    int modeHeight;
    int renewWidth; /* 0: no new constraints */
    int renewHeight;
    bool renewFails;
    int renewals;
} options = {3,     &formats[0], 0,     false, false, 0,     false, false, false, false, false, false,
             NULL,  false,       false, false, false, 0,     0,     0,     0,     false, 1};

static void fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("standin: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(2);
}

static void logged(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    fflush(stderr);
    va_end(args);
}

/* A binary PPM of 8 bits a sample, as ImageMagick writes it (one comment line at most). */
static struct picture read_ppm(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        fatal("cannot open %s", path);
    }
    struct picture picture = {0, 0, NULL};
    int maxval = 0;
    if (fscanf(file, "P6 %d %d %d", &picture.width, &picture.height, &maxval) != 3 || maxval != 255 ||
        fgetc(file) == EOF || picture.width <= 0 || picture.height <= 0) {
        fatal("%s is not a PPM of 8-bit samples", path);
    }
    const size_t size = (size_t)picture.width * (size_t)picture.height * 3;
    picture.rgb = malloc(size);
    if (picture.rgb == NULL || fread(picture.rgb, 1, size, file) != size) {
        fatal("%s is cut short", path);
    }
    fclose(file);
    return picture;
}

static struct picture grey_picture(int width, int height)
{
    struct picture picture = {width, height, malloc((size_t)width * (size_t)height * 3)};
    memset(picture.rgb, 0x80, (size_t)width * (size_t)height * 3);
    return picture;
}

static const struct format* format_named(const char* name)
{
    for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
        if (strcmp(formats[i].name, name) == 0) {
            return &formats[i];
        }
    }
    fatal("unknown format %s", name);
    return NULL;
}

/* ---- wl_output and xdg-output ------------------------------------------------------- */

static void output_release(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

static const struct wl_output_interface output_implementation = {output_release};

static void output_destroyed(struct wl_resource* resource)
{
    struct output* output = wl_resource_get_user_data(resource);
    for (size_t i = 0; i < sizeof output->bound / sizeof output->bound[0]; ++i) {
        if (output->bound[i] == resource) {
            output->bound[i] = NULL;
        }
    }
}

static void send_mode(struct wl_resource* resource, const struct output* output)
{
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, output->width, output->height,
                        60000);
    if (wl_resource_get_version(resource) >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(resource);
    }
}

static void bind_output(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    struct output* output = data;
    struct wl_resource* resource = wl_resource_create(client, &wl_output_interface, (int)version, id);
    wl_resource_set_implementation(resource, &output_implementation, output, output_destroyed);
    for (size_t i = 0; i < sizeof output->bound / sizeof output->bound[0]; ++i) {
        if (output->bound[i] == NULL) {
            output->bound[i] = resource;
            break;
        }
    }
    wl_output_send_geometry(resource, output->x, output->y, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Kadrix",
                            "stand-in", output->transform);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        wl_output_send_scale(resource, 1);
    }
    send_mode(resource, output);
}

static void destroy_request(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

static const struct zxdg_output_v1_interface xdg_output_implementation = {destroy_request};

static void get_xdg_output(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                           struct wl_resource* outputResource)
{
    const struct output* output = wl_resource_get_user_data(outputResource);
    const int version = wl_resource_get_version(manager);
    struct wl_resource* resource = wl_resource_create(client, &zxdg_output_v1_interface, version, id);
    wl_resource_set_implementation(resource, &xdg_output_implementation, NULL, NULL);
    zxdg_output_v1_send_logical_position(resource, output->x, output->y);
    /* A turned output lies on its side in the layout. */
    if (output->transform & 1)
        zxdg_output_v1_send_logical_size(resource, output->height, output->width);
    else
        zxdg_output_v1_send_logical_size(resource, output->width, output->height);
    if (version >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) {
        zxdg_output_v1_send_name(resource, output->x == 0 ? "STANDIN-1" : "STANDIN-2");
        zxdg_output_v1_send_description(resource, "Kadrix stand-in output");
    }
    zxdg_output_v1_send_done(resource);
}

static const struct zxdg_output_manager_v1_interface xdg_manager_implementation = {destroy_request, get_xdg_output};

static void bind_xdg_manager(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource* resource = wl_resource_create(client, &zxdg_output_manager_v1_interface, (int)version, id);
    wl_resource_set_implementation(resource, &xdg_manager_implementation, NULL, NULL);
}

/* ---- wlr-screencopy -------------------------------------------------------------------- */

struct frame {
    struct output* output;
    int width; /* of the buffer offered */
    int height;
    uint32_t stride;
    bool copied;
};

static void frame_destroyed(struct wl_resource* resource) { free(wl_resource_get_user_data(resource)); }

/* The picture into the buffer of width x height pixels, in the format offered: each row at
 * its place (the last first when y_invert is asked), the bytes between a row's end and the
 * next row's start left as they were; what of the picture does not fit is left out. */
static void write_picture(const struct picture* picture, uint8_t* memory, int width, int height, int stride,
                          bool yInvert)
{
    const struct format* format = options.format;
    const int rows = picture->height < height ? picture->height : height;
    const int columns = picture->width < width ? picture->width : width;
    for (int row = 0; row < rows; ++row) {
        const int to = yInvert ? height - 1 - row : row;
        const uint8_t* in = picture->rgb + (size_t)row * (size_t)picture->width * 3;
        uint8_t* out = memory + (size_t)to * (size_t)stride;
        for (int column = 0; column < columns; ++column, in += 3, out += 4) {
            if (format->deep) {
                /* Little-endian, as wl_shm's formats are. */
                const uint32_t low = (uint32_t)(column + 2 * row) & 3;
                const uint32_t word = (uint32_t)format->spare << 30 | ((uint32_t)in[0] << 2 | low) << format->red |
                                      ((uint32_t)in[1] << 2 | (3 - low)) << format->green |
                                      ((uint32_t)in[2] << 2 | low) << format->blue;
                for (int b = 0; b < 4; ++b) {
                    out[b] = (uint8_t)(word >> (8 * b));
                }
                continue;
            }
            out[format->red] = in[0];
            out[format->green] = in[1];
            out[format->blue] = in[2];
            out[6 - format->red - format->green - format->blue] = format->spare;
        }
    }
}

static void copy(struct wl_client* client, struct wl_resource* resource, struct wl_resource* bufferResource)
{
    (void)client;
    struct frame* frame = wl_resource_get_user_data(resource);
    struct wl_shm_buffer* buffer = wl_shm_buffer_get(bufferResource);
    if (frame->copied) {
        wl_resource_post_error(resource, ZWLR_SCREENCOPY_FRAME_V1_ERROR_ALREADY_USED, "the frame was copied before");
        return;
    }
    if (buffer == NULL || wl_shm_buffer_get_format(buffer) != options.format->code ||
        wl_shm_buffer_get_width(buffer) != frame->width || wl_shm_buffer_get_height(buffer) != frame->height ||
        (uint32_t)wl_shm_buffer_get_stride(buffer) != frame->stride) {
        wl_resource_post_error(resource, ZWLR_SCREENCOPY_FRAME_V1_ERROR_INVALID_BUFFER,
                               "the buffer is not the one offered");
        return;
    }
    frame->copied = true;
    logged("copy: frame version %d, format %s, %dx%d, stride %u", wl_resource_get_version(resource),
           options.format->name, frame->width, frame->height, frame->stride);
    if (options.silent) {
        return;
    }
    if (options.vanish) {
        exit(3);
    }
    if (options.failed || options.format->red < 0) {
        zwlr_screencopy_frame_v1_send_failed(resource);
        return;
    }
    wl_shm_buffer_begin_access(buffer);
    write_picture(&frame->output->picture, wl_shm_buffer_get_data(buffer), frame->width, frame->height, frame->stride,
                  options.yInvert);
    wl_shm_buffer_end_access(buffer);
    zwlr_screencopy_frame_v1_send_flags(resource, options.yInvert ? ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT : 0);
    zwlr_screencopy_frame_v1_send_ready(resource, 0, 1, 0);
}

static void copy_with_damage(struct wl_client* client, struct wl_resource* resource, struct wl_resource* buffer)
{
    copy(client, resource, buffer);
}

static const struct zwlr_screencopy_frame_v1_interface frame_implementation = {copy, destroy_request,
                                                                              copy_with_damage};

static void capture(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                    struct wl_resource* outputResource)
{
    const int version = wl_resource_get_version(manager);
    struct wl_resource* resource = wl_resource_create(client, &zwlr_screencopy_frame_v1_interface, version, id);
    struct frame* frame = calloc(1, sizeof *frame);
    frame->output = wl_resource_get_user_data(outputResource);
    frame->width = frame->output->width + (options.resized ? 16 : 0);
    frame->height = frame->output->height;
    /* A row of a huge mode passes 32 bits: sent as unsigned arithmetic wraps it. */
    frame->stride = options.stride > 0 ? (uint32_t)options.stride
                                       : (uint32_t)((uint64_t)frame->width * (uint64_t)options.format->bytes);
    wl_resource_set_implementation(resource, &frame_implementation, frame, frame_destroyed);
    logged("capture: %dx%d output, manager version %d", frame->output->width, frame->output->height, version);
    zwlr_screencopy_frame_v1_send_buffer(resource, options.format->code, (uint32_t)frame->width,
                                         (uint32_t)frame->height, (uint32_t)frame->stride);
    if (version >= ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION) {
        zwlr_screencopy_frame_v1_send_buffer_done(resource);
    }
}

static void capture_output(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                           int32_t overlayCursor, struct wl_resource* output)
{
    (void)overlayCursor;
    capture(client, manager, id, output);
}

static void capture_output_region(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                                  int32_t overlayCursor, struct wl_resource* output, int32_t x, int32_t y,
                                  int32_t width, int32_t height)
{
    (void)overlayCursor, (void)x, (void)y, (void)width, (void)height;
    logged("capture_output_region: not supported here, answered as a whole output");
    capture(client, manager, id, output);
}

static const struct zwlr_screencopy_manager_v1_interface screencopy_implementation = {
    capture_output, capture_output_region, destroy_request};

static void bind_screencopy(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource* resource = wl_resource_create(client, &zwlr_screencopy_manager_v1_interface, (int)version, id);
    wl_resource_set_implementation(resource, &screencopy_implementation, NULL, NULL);
    logged("bind: screencopy version %u", version);
}

/* ---- ext-image-copy-capture on output sources ----------------------------------------- */

static void create_source(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                          struct wl_resource* outputResource)
{
    struct wl_resource* resource = wl_resource_create(client, &ext_image_capture_source_v1_interface, 1, id);
    static const struct ext_image_capture_source_v1_interface source_implementation = {destroy_request};
    wl_resource_set_implementation(resource, &source_implementation, wl_resource_get_user_data(outputResource),
                                   NULL);
    (void)manager;
}

static const struct ext_output_image_capture_source_manager_v1_interface output_sources_implementation = {
    create_source, destroy_request};

static void bind_output_sources(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource* resource =
        wl_resource_create(client, &ext_output_image_capture_source_manager_v1_interface, (int)version, id);
    wl_resource_set_implementation(resource, &output_sources_implementation, NULL, NULL);
}

/* A session on an output, and the buffer size its latest constraints ask for. */
struct ext_session {
    struct output* output;
    int width;
    int height;
};

struct ext_frame {
    struct output* output;
    struct wl_resource* session; /* goes after its frames: a reader ends the frame first */
    int width; /* of the buffer the session asks for */
    int height;
    struct wl_resource* buffer;
    bool captured;
};

static void send_constraints(struct wl_resource* resource, int width, int height)
{
    if (options.offerFirst != NULL) {
        ext_image_copy_capture_session_v1_send_shm_format(resource, options.offerFirst->code);
    }
    ext_image_copy_capture_session_v1_send_shm_format(resource, options.format->code);
    ext_image_copy_capture_session_v1_send_buffer_size(resource, (uint32_t)width, (uint32_t)height);
    ext_image_copy_capture_session_v1_send_done(resource);
}

static void ext_frame_destroyed(struct wl_resource* resource) { free(wl_resource_get_user_data(resource)); }

static void attach_buffer(struct wl_client* client, struct wl_resource* resource, struct wl_resource* buffer)
{
    (void)client;
    struct ext_frame* frame = wl_resource_get_user_data(resource);
    frame->buffer = buffer;
}

static void damage_buffer(struct wl_client* client, struct wl_resource* resource, int32_t x, int32_t y,
                          int32_t width, int32_t height)
{
    (void)client, (void)resource, (void)x, (void)y, (void)width, (void)height;
}

static void ext_capture(struct wl_client* client, struct wl_resource* resource)
{
    (void)client;
    struct ext_frame* frame = wl_resource_get_user_data(resource);
    if (frame->captured) {
        wl_resource_post_error(resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_ERROR_ALREADY_CAPTURED, "captured before");
        return;
    }
    if (frame->buffer == NULL) {
        wl_resource_post_error(resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_ERROR_NO_BUFFER, "no buffer attached");
        return;
    }
    frame->captured = true;
    struct wl_shm_buffer* buffer = wl_shm_buffer_get(frame->buffer);
    if (buffer == NULL || wl_shm_buffer_get_format(buffer) != options.format->code ||
        wl_shm_buffer_get_width(buffer) != frame->width || wl_shm_buffer_get_height(buffer) != frame->height ||
        wl_shm_buffer_get_stride(buffer) < (int64_t)frame->width * options.format->bytes) {
        logged("capture: the buffer does not meet the session's constraints");
        ext_image_copy_capture_frame_v1_send_failed(resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS);
        return;
    }
    const int stride = wl_shm_buffer_get_stride(buffer);
    logged("copy: ext frame, format %s, %dx%d, stride %d", options.format->name, frame->width, frame->height, stride);
    if (options.silent) {
        return;
    }
    if (options.vanish) {
        exit(3);
    }
    if (options.failed || options.format->red < 0) {
        ext_image_copy_capture_frame_v1_send_failed(resource, EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_UNKNOWN);
        return;
    }
    wl_shm_buffer_begin_access(buffer);
    write_picture(&frame->output->picture, wl_shm_buffer_get_data(buffer), frame->width, frame->height, stride, false);
    wl_shm_buffer_end_access(buffer);
    /* The mode changes right after the copy: new constraints, and the copy ready all the
     * same (or failed, as the protocol would have it). */
    const bool renew = options.renewWidth > 0 && options.renewals > 0;
    if (renew) {
        --options.renewals;
        struct ext_session* session = wl_resource_get_user_data(frame->session);
        session->width = options.renewWidth;
        session->height = options.renewHeight;
        logged("renew: %dx%d", session->width, session->height);
        /* The output's new mode too, where it is another. */
        struct output* output = frame->output;
        if (output->width != session->width || output->height != session->height) {
            output->width = session->width;
            output->height = session->height;
            for (size_t i = 0; i < sizeof output->bound / sizeof output->bound[0]; ++i) {
                if (output->bound[i] != NULL) {
                    send_mode(output->bound[i], output);
                }
            }
        }
        if (options.renewFails) {
            send_constraints(frame->session, session->width, session->height);
            ext_image_copy_capture_frame_v1_send_failed(resource,
                                                        EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_BUFFER_CONSTRAINTS);
            return;
        }
    }
    ext_image_copy_capture_frame_v1_send_transform(resource, (uint32_t)frame->output->transform);
    ext_image_copy_capture_frame_v1_send_damage(resource, 0, 0, frame->width, frame->height);
    ext_image_copy_capture_frame_v1_send_presentation_time(resource, 0, 1, 0);
    ext_image_copy_capture_frame_v1_send_ready(resource);
    if (renew) {
        struct ext_session* session = wl_resource_get_user_data(frame->session);
        send_constraints(frame->session, session->width, session->height);
    }
}

static const struct ext_image_copy_capture_frame_v1_interface ext_frame_implementation = {
    destroy_request, attach_buffer, damage_buffer, ext_capture};

static void create_frame(struct wl_client* client, struct wl_resource* session, uint32_t id)
{
    struct wl_resource* resource = wl_resource_create(client, &ext_image_copy_capture_frame_v1_interface, 1, id);
    struct ext_frame* frame = calloc(1, sizeof *frame);
    const struct ext_session* state = wl_resource_get_user_data(session);
    frame->output = state->output;
    frame->session = session;
    frame->width = state->width;
    frame->height = state->height;
    wl_resource_set_implementation(resource, &ext_frame_implementation, frame, ext_frame_destroyed);
}

static const struct ext_image_copy_capture_session_v1_interface session_implementation = {create_frame,
                                                                                         destroy_request};

static void ext_session_destroyed(struct wl_resource* resource) { free(wl_resource_get_user_data(resource)); }

static void create_session(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                           struct wl_resource* sourceResource, uint32_t flags)
{
    (void)manager, (void)flags;
    struct output* output = wl_resource_get_user_data(sourceResource);
    struct wl_resource* resource = wl_resource_create(client, &ext_image_copy_capture_session_v1_interface, 1, id);
    struct ext_session* session = calloc(1, sizeof *session);
    session->output = output;
    session->width = output->width + (options.resized ? 16 : 0);
    session->height = output->height;
    wl_resource_set_implementation(resource, &session_implementation, session, ext_session_destroyed);
    logged("capture: %dx%d output, ext session", output->width, output->height);
    if (options.stopped) {
        ext_image_copy_capture_session_v1_send_stopped(resource);
        return;
    }
    if (options.dmabuf) {
        struct wl_array device;
        wl_array_init(&device);
        *(uint64_t*)wl_array_add(&device, sizeof(uint64_t)) = 0xE280; /* a render node's number */
        ext_image_copy_capture_session_v1_send_dmabuf_device(resource, &device);
        struct wl_array modifiers;
        wl_array_init(&modifiers);
        *(uint64_t*)wl_array_add(&modifiers, sizeof(uint64_t)) = 0; /* linear */
        ext_image_copy_capture_session_v1_send_dmabuf_format(resource, WL_SHM_FORMAT_XRGB8888, &modifiers);
        wl_array_release(&device);
        wl_array_release(&modifiers);
    }
    send_constraints(resource, session->width, session->height);
}

static void create_pointer_cursor_session(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                                          struct wl_resource* source, struct wl_resource* pointer)
{
    (void)client, (void)id, (void)source, (void)pointer;
    wl_resource_post_error(manager, EXT_IMAGE_COPY_CAPTURE_MANAGER_V1_ERROR_INVALID_OPTION, "no cursor sessions here");
}

static const struct ext_image_copy_capture_manager_v1_interface image_copy_implementation = {
    create_session, create_pointer_cursor_session, destroy_request};

static void bind_image_copy(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource* resource =
        wl_resource_create(client, &ext_image_copy_capture_manager_v1_interface, (int)version, id);
    wl_resource_set_implementation(resource, &image_copy_implementation, NULL, NULL);
    logged("bind: ext-image-copy-capture version %u", version);
}

static const struct kde_output_order_v1_interface output_order_implementation = {destroy_request};

static void bind_output_order(struct wl_client* client, void* data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource* resource = wl_resource_create(client, &kde_output_order_v1_interface, (int)version, id);
    wl_resource_set_implementation(resource, &output_order_implementation, NULL, NULL);
    kde_output_order_v1_send_output(resource, "STANDIN-1");
    if (options.second) {
        kde_output_order_v1_send_output(resource, "STANDIN-2");
    }
    kde_output_order_v1_send_done(resource);
    logged("bind: kde output order");
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fatal("usage: standin SOCKET PICTURE.ppm [OPTION...]");
    }
    for (int i = 3; i < argc; ++i) {
        const char* arg = argv[i];
        if (strncmp(arg, "version=", 8) == 0) {
            options.version = atoi(arg + 8);
        } else if (strncmp(arg, "format=", 7) == 0) {
            options.format = format_named(arg + 7);
        } else if (strncmp(arg, "stride=", 7) == 0) {
            options.stride = atoi(arg + 7);
        } else if (strncmp(arg, "transform=", 10) == 0) {
            options.transform = atoi(arg + 10);
        } else if (strcmp(arg, "y-invert") == 0) {
            options.yInvert = true;
        } else if (strcmp(arg, "second") == 0) {
            options.second = true;
        } else if (strcmp(arg, "failed") == 0) {
            options.failed = true;
        } else if (strcmp(arg, "silent") == 0) {
            options.silent = true;
        } else if (strcmp(arg, "vanish") == 0) {
            options.vanish = true;
        } else if (strcmp(arg, "resized") == 0) {
            options.resized = true;
        } else if (strcmp(arg, "no-screencopy") == 0) {
            options.noScreencopy = true;
        } else if (strcmp(arg, "ext") == 0) {
            options.ext = true;
        } else if (strncmp(arg, "offer-first=", 12) == 0) {
            options.offerFirst = format_named(arg + 12);
        } else if (strcmp(arg, "dmabuf") == 0) {
            options.dmabuf = true;
        } else if (strcmp(arg, "stopped") == 0) {
            options.stopped = true;
        } else if (strcmp(arg, "no-output-sources") == 0) {
            options.noOutputSources = true;
        } else if (strcmp(arg, "plasma") == 0) {
            options.plasma = true;
        } else if (strncmp(arg, "mode=", 5) == 0) {
            if (sscanf(arg + 5, "%dx%d", &options.modeWidth, &options.modeHeight) != 2 || options.modeWidth <= 0 ||
                options.modeHeight <= 0) {
                fatal("mode %s is not WIDTHxHEIGHT", arg + 5);
            }
        } else if (strncmp(arg, "renew=", 6) == 0) {
            if (sscanf(arg + 6, "%dx%d", &options.renewWidth, &options.renewHeight) != 2 || options.renewWidth <= 0 ||
                options.renewHeight <= 0) {
                fatal("renew %s is not WIDTHxHEIGHT", arg + 6);
            }
        } else if (strcmp(arg, "renew-fails") == 0) {
            options.renewFails = true;
        } else if (strncmp(arg, "renewals=", 9) == 0) {
            options.renewals = atoi(arg + 9);
        } else {
            fatal("unknown option %s", arg);
        }
    }
    if (options.version < 1 || options.version > 3) {
        fatal("screencopy version %d is not 1 to 3", options.version);
    }

    struct output primary = {read_ppm(argv[2]), 0, 0, options.transform, 0, 0, {NULL}};
    primary.width = options.modeWidth > 0 ? options.modeWidth : primary.picture.width;
    primary.height = options.modeHeight > 0 ? options.modeHeight : primary.picture.height;
    if (options.stride > 0 && options.stride < (int64_t)primary.width * options.format->bytes) {
        fatal("stride %d is too narrow for %d pixels", options.stride, primary.width);
    }
    struct output second = {grey_picture(320, 240), primary.width, 0, 0, 320, 240, {NULL}};

    struct wl_display* display = wl_display_create();
    if (wl_display_add_socket(display, argv[1]) != 0) {
        fatal("cannot listen on %s in XDG_RUNTIME_DIR", argv[1]);
    }
    /* wl_shm takes ARGB8888 and XRGB8888 in any case; the others only when named. */
    wl_display_init_shm(display);
    if (options.format->code != WL_SHM_FORMAT_ARGB8888 && options.format->code != WL_SHM_FORMAT_XRGB8888) {
        wl_display_add_shm_format(display, options.format->code);
    }
    if (options.offerFirst != NULL && options.offerFirst->code != WL_SHM_FORMAT_ARGB8888 &&
        options.offerFirst->code != WL_SHM_FORMAT_XRGB8888) {
        wl_display_add_shm_format(display, options.offerFirst->code);
    }
    if (options.second) {
        wl_global_create(display, &wl_output_interface, 3, &second, bind_output);
    }
    wl_global_create(display, &wl_output_interface, 3, &primary, bind_output);
    wl_global_create(display, &zxdg_output_manager_v1_interface, 2, NULL, bind_xdg_manager);
    if (!options.noScreencopy) {
        wl_global_create(display, &zwlr_screencopy_manager_v1_interface, options.version, NULL, bind_screencopy);
    }
    if (options.ext) {
        if (!options.noOutputSources) {
            wl_global_create(display, &ext_output_image_capture_source_manager_v1_interface, 1, NULL,
                             bind_output_sources);
        }
        wl_global_create(display, &ext_image_copy_capture_manager_v1_interface, 1, NULL, bind_image_copy);
    }

    if (options.plasma) {
        wl_global_create(display, &kde_output_order_v1_interface, 1, NULL, bind_output_order);
    }

    printf("ready\n");
    fflush(stdout);
    wl_display_run(display);
    return 0;
}
