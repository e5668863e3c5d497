#!/bin/bash
# The arm64 archive under labwc, the compositor of Raspberry Pi OS's desktop, in the cached
# Debian 13 arm64 root (tools/lib.sh), each of its programs run through QEMU's user mode:
# labwc 0.8 on wlroots 0.18, which offers wlroots' screencopy and no image copy capture.
# It runs headless (pixman renderer) as an ordinary user with XWayland, each output showing
# a scene of its own as its background (swaybg); the user unpacks the archive into
# ~/Applications and runs its kadrix there with WAYLAND_DEBUG=1. With one output, and with
# two laid out by wlr-randr so that the primary (the output at the layout's origin) is
# neither the first announced nor the one at the layout's top left corner, the run must
#   - take screencopy, by the requests in the protocol trace;
#   - show its window on Wayland itself, an xdg_toplevel captioned "Kadrix" that its
#     activation closes (destroyed before the 5 s limit would close it);
#   - end with 0, say nothing, and leave one picture, named by the clock, byte for byte the
#     JPEG that the root's own `cjpeg -quality 90 -dct float` (libjpeg-turbo as built for
#     arm64) makes of the primary output's pixels as the root's grim reads them.
# Prints a line a case: labwc's version, outputs, route, window, picture identical, and the
# wall-clock seconds of the emulated run.
# Usage: labwc-arm64.sh LINUX-aarch64.tar.gz WORK
set -eu
ARCHIVE=$(realpath "$1")
WORK=$(realpath -m "$2")
REPO=$(cd "$(dirname "$0")/../.." && pwd)
source "$REPO/tests/desktops/lib.sh"

ROOT_NAME=trixie-arm64
# The same list as tests/install/distros.sh's for this root and more: one root serves both.
PACKAGES="xvfb xauth fonts-dejavu-core fontconfig libjpeg-turbo-progs labwc swaybg grim xwayland wlr-randr"
ROUTE=wlr-screencopy
# Each case: its outputs, "NAME WxH X Y" each, in the order labwc makes them (headless
# outputs are 1280x720 as made; a further size is set by wlr-randr).
CASES=(
    "HEADLESS-1 1280x720 0 0"
    "HEADLESS-1 1280x720 -1280 0, HEADLESS-2 1024x768 0 0"
)
# Emulated, a run takes several times as long as on the machine itself.
DESKTOP_RUN_TIMEOUT=180

rm -rf "$WORK"
mkdir -p "$WORK"

# True when output NAME shows SCENE but for at most a cursor's 24x24 pixels: labwc 0.8 draws
# its pointer, with no pointer device, into the output (wlroots' software cursor, which
# kadrix and grim then both read). The picture itself is compared with grim's read in full.
scene_shown() {
    read_output "$1" "$AUX/now.ppm" && [ "$(compare -metric AE "$2" "$AUX/now.ppm" null: 2>&1)" -le 576 ]
}

# The outputs as wlr-randr lists them: "NAME WxH X Y" each, joined by ", ", sorted by name.
randr_layout() {
    as_user wlr-randr | awk '
        /^[^ ]/ { name = $1 }
        /\(current\)/ { mode = $1 }
        /^ *Position:/ { split($2, p, ","); print name, mode, p[1], p[2] }' | sort | paste -sd, | sed 's/,/, /g'
}

# shellcheck disable=SC2086 # one word a package
base=$(chroot_ensure "$ROOT_NAME" $PACKAGES)
n=0
for outputs in "${CASES[@]}"; do
    n=$((n + 1))
    AUX=$WORK/$n
    mkdir -p "$AUX"
    desktop_session "$base"
    unpack_archive "$ARCHIVE"
    version=$(as_user labwc --version | sed -n 's/^labwc \([^ ]*\).*/\1/p')
    note "case $n: $ROOT_NAME, labwc $version, outputs $outputs"

    output_scenes "$outputs"
    layout=()
    for entry in "${entries[@]}"; do
        read -r name mode x y <<<"$entry"
        layout+=(--output "$name" --custom-mode "$mode" --pos "$x,$y")
    done
    start_labwc "${#entries[@]}"
    as_user wlr-randr "${layout[@]}" || fail "labwc refused the layout: ${layout[*]}"
    want=$(echo "$outputs" | tr ',' '\n' | sed -E 's/^ +//' | sort | paste -sd, | sed 's/,/, /g')
    wait_until 100 eval '[ "$(randr_layout)" = "$want" ]' ||
        fail "labwc lays the outputs out as '$(randr_layout)', not '$want'"
    for entry in "${entries[@]}"; do
        read -r name _ <<<"$entry"
        wait_until 300 scene_shown "$name" "$AUX/scene-$name.png" || fail "output $name does not show its scene"
    done
    read_output "$primary" "$AUX/screen.ppm"
    # The encoder settings kadrix uses (vcl/Jpeg.cpp): quality 90, the float DCT.
    in_chroot cjpeg -quality 90 -dct float /tmp/output.ppm >"$AUX/reference.jpg"

    run_traced_kadrix "$AUX"
    took=$(trace_route "$AUX")
    [ "$took" = "$ROUTE" ] || fail "case $n: kadrix took $took, not $ROUTE (trace in $AUX/trace)"
    shown=$(trace_window "$AUX") || fail "case $n: $shown (trace in $AUX/trace)"
    trace_offers "$AUX" zwlr_screencopy_manager_v1 || fail "case $n: labwc offered no screencopy (trace in $AUX/trace)"
    cmp -s "$AUX/picture.jpg" "$AUX/reference.jpg" ||
        fail "case $n: the picture differs from cjpeg's JPEG of output $primary (picture.jpg and reference.jpg in $AUX)"
    printf '%s: labwc %s, %d output(s), primary %s: %s, window on Wayland, closed by its activation after %s s, picture identical, %s s\n' \
        "$ROOT_NAME" "$version" "${#entries[@]}" "$primary" "$took" "$shown" "$RUN_SECONDS"
    # The compositor, its XWayland and backgrounds, and the root's mounts end here, before
    # the next.
    cleanup_run
done
