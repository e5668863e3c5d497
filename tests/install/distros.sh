#!/bin/bash
# The Linux archive where people run it: unpacked with each release's own tar into a root
# of Debian 11, 12, 13 and unstable (tools/lib.sh, cached), its kadrix run there on that
# release's Xvfb covered by a known scene. Each release must
#   - start it and get one picture, named by the clock, byte for byte the JPEG that
#     libjpeg-turbo's `cjpeg -quality 90 -dct float` makes of the screen's pixels (read by xwd);
#   - with "screenshots" a plain file, show the box and put its text on stderr word for word
#     ("Cannot create file ..."), and end with 1 once the box is dismissed;
#   - with no display, say so on stderr and end with 1.
# The X clients that show the scene and read the screen are the host's, talking to the
# root's Xvfb over its abstract socket; the program and its X server are the release's.
# A release named RELEASE-arm64 is a root of that architecture (tools/lib.sh), for the arm64
# archive, run through QEMU; there the reference JPEG is that root's own cjpeg's, the
# encoder as built for the program's architecture.
# Prints a line a release: glibc version, started, picture identical, seconds of the run.
# Usage: distros.sh LINUX.tar.gz WORK [RELEASE...]   (default: bullseye bookworm trixie sid)
set -eu
ARCHIVE=$(realpath "$1")
WORK=$(realpath -m "$2")
shift 2
RELEASES=("$@")
[ ${#RELEASES[@]} -gt 0 ] || RELEASES=(bullseye bookworm trixie sid)
REPO=$(cd "$(dirname "$0")/../.." && pwd)
source "$REPO/tools/lib.sh"
source "$REPO/tests/pictures.sh"
cleanup_traps
unset WAYLAND_DISPLAY

SIZE=1280x720
RUN_TIMEOUT=60
# Inside the root: a folder name with a space, as a user's might have.
FOLDER="/tmp/un packed/kadrix"

rm -rf "$WORK"
mkdir -p "$WORK"
make_scene 1280 720 "$WORK/scene.ppm"

read_root() { xwd -root -silent | convert xwd:- -depth 8 "ppm:$1"; }
screen_shows_scene() { read_root "$AUX/screen.ppm" && [ "$(compare -metric AE "$WORK/scene.ppm" "$AUX/screen.ppm" null: 2>&1)" = 0 ]; }
stderr_has() { grep -q "$1" "$AUX/err"; }
box_id() { xdotool search --onlyvisible --name '^Kadrix$' 2>/dev/null | head -n 1; }
box_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(box_id)" ]; }

for release in "${RELEASES[@]}"; do
    AUX=$WORK/$release
    mkdir -p "$AUX"
    packages=(xvfb xauth fonts-dejavu-core fontconfig)
    [[ $release != *-arm64 ]] || packages+=(libjpeg-turbo-progs)
    base=$(chroot_ensure "$release" "${packages[@]}")
    chroot_session "$base"
    cp "$ARCHIVE" "$KX_ROOT/tmp/kadrix.tar.gz"
    in_chroot sh -c 'mkdir -p "${1%/kadrix}" && tar -xzf /tmp/kadrix.tar.gz -C "${1%/kadrix}"' sh "$FOLDER"
    app=$KX_ROOT$FOLDER
    glibc=$(in_chroot getconf GNU_LIBC_VERSION)
    note "$release ($glibc)"

    start_xvfb "$AUX" "${SIZE}x24" chroot "$KX_ROOT"
    display -borderwidth 0 -geometry +0+0 -backdrop "$WORK/scene.ppm" </dev/null >"$AUX/display.log" 2>&1 &
    cleanup_push "stop_process $!"
    wait_until 150 screen_shows_scene || fail "$release: the screen does not show the scene: $(cat "$AUX/display.log")"
    # The encoder settings kadrix uses (vcl/Jpeg.cpp): quality 90, the float DCT.
    if [[ $release == *-arm64 ]]; then
        cp "$AUX/screen.ppm" "$KX_ROOT/tmp/screen.ppm"
        in_chroot cjpeg -quality 90 -dct float /tmp/screen.ppm >"$AUX/reference.jpg"
    else
        cjpeg -quality 90 -dct float "$AUX/screen.ppm" >"$AUX/reference.jpg"
    fi

    # A picture.
    from=$(date +%s)
    start=$(date +%s.%N)
    rc=0
    LANG=C in_chroot env LD_DEBUG=files LD_DEBUG_OUTPUT=/tmp/ld timeout -k 5 "$RUN_TIMEOUT" "$FOLDER/kadrix" \
        >"$AUX/out" 2>"$AUX/err" || rc=$?
    seconds=$(seconds_since "$start" 2)
    to=$(date +%s)
    [ "$rc" = 0 ] || fail "$release: kadrix ended with $rc: $(cat "$AUX/err")"
    # Nothing to say, also not from the libraries linked in (an older fontconfig warns of
    # newer releases' configurations).
    [ ! -s "$AUX/err" ] || fail "$release: kadrix wrote to stderr: $(cat "$AUX/err")"
    # What the loader mapped for the program (one trace a process: timeout's and kadrix's):
    # parts of the C library only, and nothing loaded later on.
    trace=$(grep -lF "$FOLDER/kadrix" "$KX_ROOT"/tmp/ld.* | head -n 1) || fail "$release: the loader left no trace of kadrix"
    mapped=$(sed -n 's/^[[:space:]]*[0-9]*:[[:space:]]*file=\([^ ]*\) \[0\];  needed by .*/\1/p' "$trace" | sort -u | tr '\n' ' ')
    [ "$mapped" = "libc.so.6 libdl.so.2 libm.so.6 libpthread.so.0 " ] || fail "$release: kadrix needs $mapped"
    ! grep -q 'dynamically loaded by' "$trace" || fail "$release: libraries were loaded at run time: $(grep 'dynamically loaded by' "$trace")"
    one_new_file "$app/screenshots" || fail "$release: expected one picture, found: ${NEW_FILES:-none}"
    pictures=$NEW_FILES
    expect_name "$pictures" "$from" "$to" linux C
    cp "$app/screenshots/$pictures" "$AUX/picture.jpg"
    cmp -s "$AUX/picture.jpg" "$AUX/reference.jpg" ||
        fail "$release: $pictures differs from cjpeg's JPEG of the screen (picture.jpg and reference.jpg in $AUX)"

    # The failure box, with its text on stderr.
    wait_until 100 screen_shows_scene || fail "$release: the screen did not come back to the scene"
    rm -r "$app/screenshots"
    echo "not a folder" >"$app/screenshots"
    LANG=C in_chroot timeout -k 5 "$RUN_TIMEOUT" "$FOLDER/kadrix" </dev/null >"$AUX/out" 2>"$AUX/err" &
    kadrix=$!
    cleanup_push "stop_process $kadrix"
    wait_until 300 stderr_has '^Kadrix: ' || fail "$release: nothing on stderr: $(cat "$AUX/out")"
    wait_until 300 eval '[ -n "$(box_id)" ]' || fail "$release: no box was shown: $(cat "$AUX/err")"
    kill -0 "$kadrix" 2>/dev/null || fail "$release: kadrix did not wait for the box"
    name=$(sed -n 's|^Kadrix: Cannot create file ".*/screenshots/\(.*\)"\. .*|\1|p' "$AUX/err")
    want="Kadrix: Cannot create file \"$FOLDER/screenshots/$name\". Not a directory."
    [ -n "$name" ] && [ "$(cat "$AUX/err")" = "$want" ] ||
        fail "$release: stderr says '$(cat "$AUX/err")', expected '$want' (<name> the picture's)"
    # With no window manager, the box takes the focus itself; the key goes where the focus is.
    wait_until 50 box_has_focus || fail "$release: the box does not have the input focus"
    xdotool key Return
    rc=0
    wait "$kadrix" || rc=$?
    [ "$rc" = 1 ] || fail "$release: after its box kadrix ended with $rc, not 1: $(cat "$AUX/err")"
    [ -z "$(find "$app" -name '*.jpg')" ] || fail "$release: a JPEG was written: $(find "$app" -name '*.jpg')"

    # No display at all.
    rm "$app/screenshots"
    rc=0
    DISPLAY="" LANG=C in_chroot timeout -k 5 "$RUN_TIMEOUT" "$FOLDER/kadrix" >"$AUX/out" 2>"$AUX/err" || rc=$?
    [ "$rc" = 1 ] && grep -qi display "$AUX/err" ||
        fail "$release: with no display kadrix ended with $rc and said '$(cat "$AUX/err")'"

    echo "$release: $glibc, started, picture identical ($pictures), $seconds s"
    # The release's Xvfb, the scene and the root's mounts end here, before the next.
    cleanup_run
done
