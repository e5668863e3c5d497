#!/bin/bash
# A display scaled to 150 % (144 dpi): the window's sizes are scaled from 96 dpi, 322x103
# becoming 483x155, and the picture still covers the whole screen in its own pixels.
# Runs in a prefix of its own, since the pixel density is a setting of the prefix.
# Usage: dpi.sh EXE WINE_RUN PROBE WORK
source "$(dirname "$0")/lib.sh"

export KADRIX_WINEPREFIX="$WORK/../wineprefix-144dpi"
"$WINE_RUN" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f \
    >"$WORK/aux/reg.log" 2>&1 || fail "could not set the pixel density: $(cat "$WORK/aux/reg.log")"
# The density is read when Wine's session starts: let this one end first.
WINEPREFIX=$KADRIX_WINEPREFIX wineserver -w

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

run_probe en_US.UTF-8
expect box_count 0
expect_form_came_and_went 483x155

shot=$(find "$WORK/app/screenshots" -name '*.jpg' | head -n 1)
[ -n "$shot" ] || fail "no picture was written"
djpeg -ppm "$shot" >"$WORK/aux/shot.ppm"
size=$(identify -format '%wx%h' "$WORK/aux/shot.ppm")
[ "$size" = 1920x1080 ] || fail "the picture is $size, the screen 1920x1080"
looks_like "$WORK/aux/shot.ppm" "$WORK/aux/screen.ppm" || fail "the picture is not the screen"
note "ok"
