/*
 * The least work a screenshot can take on X11, as a yardstick for the capture benchmark:
 * one MIT-SHM read of the root window (or of a rectangle of it), encoded straight from
 * the shared segment by libjpeg-turbo with kadrix's settings (quality 90, float DCT, 4:2:0),
 * written with stdio, then exit without tidying up what the process end frees anyway.
 *
 * Usage: floor OUT.jpg [WIDTHxHEIGHT+X+Y]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <jpeglib.h>

static void die(const char *what)
{
    fprintf(stderr, "floor: %s\n", what);
    exit(1);
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3)
        die("usage: floor OUT.jpg [WIDTHxHEIGHT+X+Y]");

    Display *dpy = XOpenDisplay(NULL);
    if (!dpy)
        die("cannot open the display");
    if (!XShmQueryExtension(dpy))
        die("the X server has no MIT-SHM");

    int scr = DefaultScreen(dpy);
    unsigned w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
    int x = 0, y = 0;
    if (argc == 3) {
        char tail;
        if (sscanf(argv[2], "%ux%u+%d+%d%c", &w, &h, &x, &y, &tail) != 4 || !w || !h)
            die("the rectangle is WIDTHxHEIGHT+X+Y");
    }

    XShmSegmentInfo shm;
    XImage *img = XShmCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr),
                                  ZPixmap, NULL, &shm, w, h);
    if (!img)
        die("XShmCreateImage failed");
    /* The encoder reads the segment as B,G,R,X bytes; anything else would come out in the
       wrong colours rather than fail, so refuse it. */
    if (img->bits_per_pixel != 32 || img->byte_order != LSBFirst || img->red_mask != 0xff0000 ||
        img->green_mask != 0x00ff00 || img->blue_mask != 0x0000ff)
        die("the screen is not 32-bit BGRX");

    shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * h, IPC_CREAT | 0600);
    if (shm.shmid < 0)
        die("shmget failed");
    shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
    if (shm.shmaddr == (char *)-1)
        die("shmat failed");
    shm.readOnly = False;
    if (!XShmAttach(dpy, &shm))
        die("XShmAttach failed");
    XSync(dpy, False);
    /* Both ends are attached: mark the segment for removal now, so it goes with the process
       however the process ends. */
    shmctl(shm.shmid, IPC_RMID, NULL);

    if (!XShmGetImage(dpy, RootWindow(dpy, scr), img, x, y, AllPlanes))
        die("XShmGetImage failed");

    FILE *out = fopen(argv[1], "wb");
    if (!out)
        die("cannot create the output file");

    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);

    JSAMPROW *rows = malloc(h * sizeof *rows);
    if (!rows)
        die("out of memory");
    for (unsigned i = 0; i < h; i++)
        rows[i] = (JSAMPROW)(img->data + (size_t)i * img->bytes_per_line);
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline,
                             cinfo.image_height - cinfo.next_scanline);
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
