#!/bin/bash
# A screen of 16 bits a pixel (5-6-5): the picture is still the screen, as the X server
# holds it, in a JPEG of the screen's size.
# Usage: depth16.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_display 1280x720x16
[ "$ROOT_DEPTH" = 16 ] || fail "the display has depth $ROOT_DEPTH, not 16"
make_scene 1280 720 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

capture_once en_US.UTF-8 1280x720
looks_like "$WORK/aux/shot.ppm" "$WORK/aux/screen.ppm" || fail "the picture is not the screen"
note "ok"
