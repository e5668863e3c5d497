/*
 * The least work a screenshot can take under a wlroots compositor, as a yardstick for the
 * Wayland capture benchmark: one zwlr_screencopy_manager_v1 capture of the first output
 * into a wl_shm buffer in a memfd, encoded straight from that memory by libjpeg-turbo with
 * kadrix's settings (quality 90, float DCT, 4:2:0), written with stdio, then exit without
 * tidying up what the process end frees anyway.
 *
 * Built by bench/wayland-capture.sh against the protocol code that wayland-scanner makes
 * from wlr-screencopy-unstable-v1.xml (version 1 or later of the protocol).
 *
 * Usage: wayland-floor OUT.jpg
 */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <jpeglib.h>
#include <wayland-client.h>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

static struct wl_shm *shm;
static struct wl_output *output;
static struct zwlr_screencopy_manager_v1 *manager;
static uint32_t managerVersion;

static struct {
    int have; /* a wl_shm buffer was offered */
    uint32_t format, width, height, stride;
    int described; /* all buffer kinds were offered (buffer_done, or the roundtrip in v1/v2) */
    uint32_t flags;
    int done, failed;
} frame;

static void die(const char *what)
{
    fprintf(stderr, "wayland-floor: %s\n", what);
    exit(1);
}

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    (void)data;
    if (strcmp(interface, wl_shm_interface.name) == 0) {
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && output == NULL) {
        output = wl_registry_bind(registry, name, &wl_output_interface, 1);
    } else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        /* Never above the version this code's protocol file knows: the events of a later
           one would find no handler. */
        managerVersion = version < (uint32_t)zwlr_screencopy_manager_v1_interface.version
                             ? version
                             : (uint32_t)zwlr_screencopy_manager_v1_interface.version;
        manager = wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, managerVersion);
    }
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registryListener = {global, global_remove};

static void on_buffer(void *data, struct zwlr_screencopy_frame_v1 *f, uint32_t format, uint32_t width,
                      uint32_t height, uint32_t stride)
{
    (void)data, (void)f;
    frame.have = 1;
    frame.format = format;
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
}

static void on_flags(void *data, struct zwlr_screencopy_frame_v1 *f, uint32_t flags)
{
    (void)data, (void)f;
    frame.flags = flags;
}

static void on_ready(void *data, struct zwlr_screencopy_frame_v1 *f, uint32_t hi, uint32_t lo, uint32_t ns)
{
    (void)data, (void)f, (void)hi, (void)lo, (void)ns;
    frame.done = 1;
}

static void on_failed(void *data, struct zwlr_screencopy_frame_v1 *f)
{
    (void)data, (void)f;
    frame.failed = 1;
}

#ifdef ZWLR_SCREENCOPY_FRAME_V1_DAMAGE_SINCE_VERSION
static void on_damage(void *data, struct zwlr_screencopy_frame_v1 *f, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    (void)data, (void)f, (void)x, (void)y, (void)w, (void)h;
}
#endif

#ifdef ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION
static void on_linux_dmabuf(void *data, struct zwlr_screencopy_frame_v1 *f, uint32_t format, uint32_t w, uint32_t h)
{
    (void)data, (void)f, (void)format, (void)w, (void)h;
}

static void on_buffer_done(void *data, struct zwlr_screencopy_frame_v1 *f)
{
    (void)data, (void)f;
    frame.described = 1;
}
#endif

static const struct zwlr_screencopy_frame_v1_listener frameListener = {
    .buffer = on_buffer,
    .flags = on_flags,
    .ready = on_ready,
    .failed = on_failed,
#ifdef ZWLR_SCREENCOPY_FRAME_V1_DAMAGE_SINCE_VERSION
    .damage = on_damage,
#endif
#ifdef ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION
    .linux_dmabuf = on_linux_dmabuf,
    .buffer_done = on_buffer_done,
#endif
};

int main(int argc, char **argv)
{
    if (argc != 2)
        die("usage: wayland-floor OUT.jpg");

    struct wl_display *display = wl_display_connect(NULL);
    if (!display)
        die("cannot connect to the compositor");
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    if (wl_display_roundtrip(display) < 0)
        die("the compositor did not answer");
    if (!shm || !output)
        die("the compositor offers no wl_shm or no output");
    if (!manager)
        die("the compositor offers no zwlr_screencopy_manager_v1");

    struct zwlr_screencopy_frame_v1 *f = zwlr_screencopy_manager_v1_capture_output(manager, 0, output);
    zwlr_screencopy_frame_v1_add_listener(f, &frameListener, NULL);
    /* Before version 3 the buffer events all come before the reply to a roundtrip. */
    if (managerVersion < 3)
        frame.described = 1;
    while (!(frame.have && frame.described) && !frame.failed)
        if (wl_display_roundtrip(display) < 0)
            die("the connection broke");
    if (frame.failed || !frame.have)
        die("the compositor offers no wl_shm buffer for the output");

    /* Byte order in memory of the 32-bit formats: XRGB8888 is B,G,R,X on little-endian. */
    J_COLOR_SPACE space;
    switch (frame.format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        space = JCS_EXT_BGRX;
        break;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        space = JCS_EXT_RGBX;
        break;
    default:
        die("the output's buffer format is not a 32-bit RGB one");
    }

    const size_t size = (size_t)frame.stride * frame.height;
    int fd = memfd_create("wayland-floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) < 0)
        die("cannot make the shared memory");
    unsigned char *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        die("cannot map the shared memory");
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, (int32_t)size);
    struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)frame.width, (int32_t)frame.height,
                                                         (int32_t)frame.stride, frame.format);
    zwlr_screencopy_frame_v1_copy(f, buffer);
    while (!frame.done && !frame.failed)
        if (wl_display_dispatch(display) < 0)
            die("the connection broke");
    if (frame.failed)
        die("the copy failed");

    FILE *out = fopen(argv[1], "wb");
    if (!out)
        die("cannot create the output file");

    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = frame.width;
    cinfo.image_height = frame.height;
    cinfo.input_components = 4;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);

    JSAMPROW *rows = malloc(frame.height * sizeof *rows);
    if (!rows)
        die("out of memory");
    const int inverted = (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    for (uint32_t i = 0; i < frame.height; i++)
        rows[i] = pixels + (size_t)(inverted ? frame.height - 1 - i : i) * frame.stride;
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);

    /* With FLOOR_SYNC=1 in the environment, the file is forced to the disk before it is
       closed, as kadrix does before it names its picture: the two floors differ by that
       flush's cost. */
    const char *sync = getenv("FLOOR_SYNC");
    if (sync && strcmp(sync, "1") == 0 && (fflush(out) != 0 || fdatasync(fileno(out)) != 0))
        die("cannot flush the output file");
    if (fclose(out) != 0)
        die("cannot write the output file");
    return 0;
}
