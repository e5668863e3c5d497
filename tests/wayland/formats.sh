#!/bin/bash
# The program reads the screen of a Wayland compositor through image copy capture
# (ext-image-copy-capture-v1), preferred wherever it is offered, and through wlr-screencopy,
# in each pixel format and row layout the reader takes, against a stand-in compositor that
# hands out a known scene:
# - each way of handing it out gives one JPEG of the scene, red and blue in their places,
#   right side up: the picture is the scene by the PSNR measure, and not the scene with red
#   and blue swapped, turned upside down or one pixel off; and it is the very JPEG that
#   libjpeg-turbo makes of the scene, also from 10 bits a channel, whose two low bits the
#   stand-in sets to each of 0 to 3 (the reader keeps a channel's top 8 bits: rounding
#   would change the picture);
# - each way the compositor can fail gives no file, and a message that names the failure
#   (run without an X display, the message comes on stderr, exit code 1).
# - sizes that the compositor's numbers make too large to hold (a mode of 1073741825x1, whose
#   32-bit stride wraps to 4 bytes; a buffer past 2 GiB) fail with the library's message, and
#   new buffer constraints after a copy's "ready" never size a read of the old buffer: the
#   copy is made once more, or fails with a message.
# The window the program shows lives on a private Xvfb; the picture comes from the stand-in.
# Usage: formats.sh KADRIX XWATCH WORK STANDIN
source "$(dirname "$0")/../x11/lib.sh"
STANDIN=$1
LOCALE=en_US.UTF-8

# The compositor's socket goes into a runtime folder of the test's own.
export XDG_RUNTIME_DIR=$WORK/aux/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# A session bus that is not there: a program that looks for the desktop portal finds none.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/aux/no-bus

# An odd width and a row of 2624 bytes where 2564 would do.
WIDTH=641 HEIGHT=483 WIDE=2624
make_scene "$WIDTH" "$HEIGHT" "$WORK/aux/scene.ppm"
convert "$WORK/aux/scene.ppm" -flip "$WORK/aux/scene-flipped.ppm"
start_display 1024x768x24

# Starts the stand-in with the options given, on a socket of its own, and names it in
# WAYLAND_DISPLAY; its pid goes to STANDIN_PID, its log to STANDIN_LOG.
SOCKETS=0
start_standin() {
    SOCKETS=$((SOCKETS + 1))
    STANDIN_LOG=$WORK/aux/standin-$SOCKETS.log
    "$STANDIN" "wayland-$SOCKETS" "$WORK/aux/scene.ppm" "$@" </dev/null >"$STANDIN_LOG.out" 2>"$STANDIN_LOG" &
    STANDIN_PID=$!
    track "$STANDIN_PID"
    wait_until 100 grep -qx ready "$STANDIN_LOG.out" || fail "the stand-in did not start: $(cat "$STANDIN_LOG")"
    export WAYLAND_DISPLAY=wayland-$SOCKETS
}

# Ends the stand-in, which must have lived through the run.
stop_standin() {
    kill -0 "$STANDIN_PID" 2>/dev/null || fail "the stand-in compositor ended during the run: $(cat "$STANDIN_LOG")"
    kill "$STANDIN_PID"
    wait "$STANDIN_PID" 2>/dev/null || true
}

# Options of the stand-in; the copy it logs must be of the version and format they name.
# "second" adds an output, announced first, right of the scene's: the one at the layout's
# origin is read all the same. With "ext" the stand-in offers image copy capture beside
# screencopy (or alone, "no-screencopy"), and the copy must be one of image copy capture.
pictures=(
    "version=3 format=XRGB8888 second"
    "version=1 format=ARGB8888"
    "version=2 format=XRGB8888 y-invert"
    "version=3 format=XBGR8888 y-invert second"
    "version=3 format=ABGR8888 stride=$WIDE"
    "version=1 format=ARGB8888 stride=$WIDE y-invert"
    "version=1 format=XRGB2101010"
    "version=3 format=ARGB2101010 y-invert second"
    "version=2 format=XBGR2101010 stride=$WIDE"
    "version=3 format=ABGR2101010 stride=$WIDE y-invert"
    "ext format=XRGB8888 second"
    "ext no-screencopy format=XBGR8888"
    "ext format=ABGR2101010 dmabuf"
    "ext no-screencopy format=ARGB2101010 offer-first=RGB565 second"
    # The bitmap's own order is taken where the session offers it, whatever comes first.
    "ext format=XRGB8888 offer-first=ABGR2101010"
    # Without output sources image copy capture cannot name an output: screencopy it is.
    "version=3 format=XRGB2101010 ext no-output-sources"
    # New constraints of the same size after a copy, then a frame that behaves: the copy
    # is made again, into a buffer made for them. After "ready", and as the protocol has
    # it, with the frame failed for its constraints.
    "ext no-screencopy format=XBGR8888 renew=${WIDTH}x$HEIGHT"
    "ext format=ABGR2101010 renew=${WIDTH}x$HEIGHT renew-fails"
)
cjpeg -quality 90 -dct float "$WORK/aux/scene.ppm" | djpeg -ppm >"$WORK/aux/scene-jpeg.ppm"
for options in "${pictures[@]}"; do
    note "stand-in: $options"
    # shellcheck disable=SC2086 # one word an option
    start_standin $options
    capture_once "$LOCALE" "${WIDTH}x$HEIGHT"
    # A client of its own reads what the stand-in hands out as the scene, to the pixel: the
    # stand-in writes each format and layout as the protocol means it. (Debian 12's grim
    # speaks wlr-screencopy only.)
    if [[ " $options " != *" no-screencopy "* ]]; then
        grim -t ppm -o STANDIN-1 "$WORK/aux/grim.ppm" 2>"$WORK/aux/grim.err" || fail "grim: $(cat "$WORK/aux/grim.err")"
        [ "$(compare -metric AE "$WORK/aux/scene.ppm" "$WORK/aux/grim.ppm" null: 2>&1)" = 0 ] ||
            fail "grim reads another picture from the stand-in than the scene"
    fi
    stop_standin
    version=$(sed -n 's/.*version=\([0-9]\).*/\1/p' <<<"$options")
    format=$(sed -n 's/.*[^-]format=\([A-Z0-9]*\).*/\1/p' <<<" $options")
    stride=$(sed -n 's/.*stride=\([0-9]*\).*/\1/p' <<<"$options")
    copied="copy: frame version $version, format $format, ${WIDTH}x$HEIGHT, stride ${stride:-$((WIDTH * 4))}"
    # Image copy capture leaves the rows' layout to the client: 4 bytes a pixel, no padding.
    [[ " $options " == *" ext "* && " $options " != *" no-output-sources "* ]] && copied="copy: ext frame, format $format, ${WIDTH}x$HEIGHT, stride $((WIDTH * 4))"
    # The program's copy comes first, grim's after it.
    [ "$(grep -m 1 '^copy:' "$STANDIN_LOG")" = "$copied" ] ||
        fail "the program's copy was not '$copied': $(cat "$STANDIN_LOG")"
    if [[ " $options " == *" renew="* ]]; then
        [ "$(grep -c '^copy: ext' "$STANDIN_LOG")" = 2 ] ||
            fail "the program did not copy again after new constraints: $(cat "$STANDIN_LOG")"
    fi
    looks_like "$WORK/aux/shot.ppm" "$WORK/aux/scene.ppm" || fail "the picture is not the scene"
    looks_like "$WORK/aux/shot.ppm" "$WORK/aux/scene-flipped.ppm" &&
        fail "the picture also passes for the scene upside down: the limits are too loose"
    expect_near_misses_rejected "$WORK/aux/shot.ppm" "$WORK/aux/scene.ppm"
    [ "$(compare -metric AE "$WORK/aux/shot.ppm" "$WORK/aux/scene-jpeg.ppm" null: 2>&1)" = 0 ] ||
        fail "the picture is not libjpeg-turbo's JPEG of the scene (PSNR $(compare -metric PSNR "$WORK/aux/shot.ppm" "$WORK/aux/scene-jpeg.ppm" null: 2>&1) dB)"
done

# A turned or mirrored output is read as it is seen: the stand-in keeps the scene in the
# panel's own orientation, as compositors keep their buffers, and announces the output's
# transform (wl_output's numbering) and its logical size on its side. ImageMagick's turn of
# the scene says what is seen, and grim, a client of its own, must see the same.
transforms=(
    "1|-rotate 90"
    "2|-rotate 180"
    "5|-rotate 90 -flop"
    "7 format=XBGR8888 y-invert|-rotate 270 -flop"
    "3 ext no-screencopy format=XBGR2101010|-rotate 270"
    "5 ext format=ARGB8888|-rotate 90 -flop"
)
for row in "${transforms[@]}"; do
    IFS='|' read -r options turn <<<"$row"
    note "stand-in: transform=$options, seen as the scene $turn"
    # shellcheck disable=SC2086 # one word a turn or an option
    convert "$WORK/aux/scene.ppm" $turn "$WORK/aux/seen.ppm"
    # shellcheck disable=SC2086
    start_standin version=3 transform=$options
    capture_once "$LOCALE" "$(identify -format %wx%h "$WORK/aux/seen.ppm")"
    if [[ " $options " != *" no-screencopy "* ]]; then
        grim -t ppm -o STANDIN-1 "$WORK/aux/grim.ppm" 2>"$WORK/aux/grim.err" || fail "grim: $(cat "$WORK/aux/grim.err")"
        [ "$(compare -metric AE "$WORK/aux/seen.ppm" "$WORK/aux/grim.ppm" null: 2>&1)" = 0 ] ||
            fail "grim sees another picture on the turned stand-in than the scene $turn"
    fi
    stop_standin
    # Turned, the scene's chroma blocks fall elsewhere and the PSNR limits no longer fit: the
    # program's JPEG must instead be the very one libjpeg-turbo makes of the seen picture with
    # the program's settings.
    cjpeg -quality 90 -dct float "$WORK/aux/seen.ppm" | djpeg -ppm >"$WORK/aux/seen-jpeg.ppm"
    [ "$(compare -metric AE "$WORK/aux/shot.ppm" "$WORK/aux/seen-jpeg.ppm" null: 2>&1)" = 0 ] ||
        fail "the picture is not the scene $turn (PSNR $(compare -metric PSNR "$WORK/aux/shot.ppm" "$WORK/aux/seen-jpeg.ppm" null: 2>&1) dB)"
done

# Options of the stand-in | the reason the program must give, as it shows: a message that
# ends in a bracket gets no full stop.
faults=(
    "failed|The compositor could not copy the output."
    "format=RGB565|The compositor offers the picture only in a pixel format that cannot be read (format 0x36314752)"
    "resized|The output changed its size while it was read."
    "no-screencopy|The compositor offers no way for a program to read the screen (it has neither ext-image-copy-capture nor wlr-screencopy, and no session bus can be reached: Failed to connect to socket $WORK/aux/no-bus: No such file or directory)"
    "vanish|The connection to the compositor broke: Broken pipe."
    # Takes the reader's whole time limit.
    "silent|The compositor did not answer within 10 seconds."
    "ext failed|The compositor could not copy the output."
    "ext no-screencopy stopped|The compositor could not copy the output."
    "ext format=RGB565 dmabuf|The compositor offers the picture only in a pixel format that cannot be read (format 0x36314752)"
    "ext no-screencopy resized|The output changed its size while it was read."
    "ext vanish|The connection to the compositor broke: Broken pipe."
)
# A run that must fail with the message given (after "Kadrix: ") and exit code 1, and
# change no file. The stand-in's options one word each.
expect_failure() {
    local options=$1 want=$2
    note "stand-in: $options"
    # shellcheck disable=SC2086
    start_standin $options
    before=$(files_under "$WORK" | grep -v '^aux/')
    RUN_RC=0
    (cd "$WORK" && env -u DISPLAY LANG=$LOCALE LC_ALL=$LOCALE timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") \
        >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
    if [[ " $options " == *" vanish "* ]]; then
        # It has closed the connection: it is on its way out.
        wait "$STANDIN_PID" 2>/dev/null || true
    else
        stop_standin
    fi
    note "exit code $RUN_RC, stderr: $(cat "$WORK/aux/err")"
    [ "$RUN_RC" = 1 ] || fail "the exit code is $RUN_RC, expected 1"
    [ "$(cat "$WORK/aux/err")" = "Kadrix: $want" ] ||
        fail "stderr says '$(cat "$WORK/aux/err")', expected 'Kadrix: $want'"
    [ "$(files_under "$WORK" | grep -v '^aux/')" = "$before" ] ||
        fail "files changed: $(comm -3 <(echo "$before") <(files_under "$WORK" | grep -v '^aux/') | tr '\n' ' ')"
}
for fault in "${faults[@]}"; do
    IFS='|' read -r options reason <<<"$fault"
    expect_failure "$options" "Cannot read the screen. $reason"
done

# Sizes that the compositor's numbers make too large to hold: the library's own message,
# never a wrapped size (a 32-bit stride of 1073741825 pixels is 4 bytes). Where the bitmap
# holds the picture but a JPEG cannot, the JPEG's limit. And new constraints after a copy's
# "ready", as the mode changes: the buffer made for the old ones is never read with the
# new numbers; the copy is tried once more, and fails when the output has another size
# or the constraints change again.
sizes=(
    "mode=1073741825x1|Out of system resources."
    "ext no-screencopy mode=1073741825x1|Out of system resources."
    "ext mode=536870912x2|Out of system resources."
    "ext no-screencopy mode=32768x16385|Cannot read the screen. Out of system resources (a buffer of 32768x16385 pixels, 131072 bytes a row, passes the 2 GiB that memory shared with the compositor holds)"
    "stride=1073741824|Cannot read the screen. Out of system resources (a buffer of ${WIDTH}x$HEIGHT pixels, 1073741824 bytes a row, passes the 2 GiB that memory shared with the compositor holds)"
    "mode=65501x1|JPEG error #41."
    "ext no-screencopy format=XBGR8888 renew=10000x$HEIGHT|Cannot read the screen. The output changed its size while it was read."
    "ext no-screencopy format=XBGR8888 renew=${WIDTH}x$HEIGHT renewals=2|Cannot read the screen. The compositor asked for another buffer again while the output was read."
)
for size in "${sizes[@]}"; do
    IFS='|' read -r options want <<<"$size"
    expect_failure "$options" "$want"
done

# A session with no X display for the window: the picture is saved, and the message that
# the run still fails on says so, and where.
note "stand-in, no X display for the window"
start_standin
before=$(files_under "$WORK/app/screenshots")
RUN_RC=0
(cd "$WORK" && env -u DISPLAY LANG=$LOCALE LC_ALL=$LOCALE timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") \
    >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
stop_standin
one_new_file "$WORK/app/screenshots" "$before" || fail "expected one new picture, found: ${NEW_FILES:-none}"
new=$NEW_FILES
want="Kadrix: The screenshot was saved as \"$WORK/app/screenshots/$new\", but its window cannot be shown. No X display is set (DISPLAY is empty)."
[ "$RUN_RC" = 1 ] && [ "$(cat "$WORK/aux/err")" = "$want" ] ||
    fail "exit code $RUN_RC, stderr '$(cat "$WORK/aux/err")'; expected 1 and '$want'"
expect_jpeg_format "$WORK/app/screenshots/$new" "$(identify -format %wx%h "$WORK/aux/scene.ppm")"
note "ok"
