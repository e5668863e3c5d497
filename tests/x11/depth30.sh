#!/bin/bash
# A screen of 10 bits a channel (depth 30): the picture is the screen as the X server holds
# it, each channel's top 8 bits kept, to the byte: the very JPEG that libjpeg-turbo makes of
# that. The screen holds a scene whose 10-bit values have two low bits running through 0 to
# 3, so that a reader that rounds instead makes another picture. Then the same for a
# primary monitor away from the screen's origin, at an odd place and size, which the
# conversion must take from its own rows and columns.
# Usage: depth30.sh KADRIX XWATCH WORK DEEPSCENE
source "$(dirname "$0")/lib.sh"
DEEPSCENE=$1

start_display 1280x720x30
[ "$ROOT_DEPTH" = 30 ] || fail "the display has depth $ROOT_DEPTH, not 30"
make_scene 1280 720 "$WORK/aux/scene.ppm"
"$DEEPSCENE" "$WORK/aux/scene.ppm" </dev/null >"$WORK/aux/deepscene.out" 2>"$WORK/aux/deepscene.err" &
track $!
wait_until 100 grep -qx ready "$WORK/aux/deepscene.out" || fail "the scene did not show: $(cat "$WORK/aux/deepscene.err")"

# What the X server holds, read by a client of its own and turned into 8 bits by the rule.
xwd -root -silent >"$WORK/aux/root.xwd" || fail "xwd cannot read the screen"
differ=$(python3 "$(dirname "$0")/deep-xwd.py" "$WORK/aux/root.xwd" "$WORK/aux/screen.ppm") ||
    fail "the screen's dump cannot be read"
[ "$(compare -metric AE "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm" null: 2>&1)" = 0 ] ||
    fail "the screen does not hold the scene at 10 bits a channel"
[ "$differ" -gt 0 ] || fail "rounding and the top bits give the same picture of this screen: it tells nothing"
note "$differ channel values would differ if rounded"

capture_once en_US.UTF-8 1280x720
cjpeg -quality 90 -dct float "$WORK/aux/screen.ppm" | djpeg -ppm >"$WORK/aux/screen-jpeg.ppm"
[ "$(compare -metric AE "$WORK/aux/shot.ppm" "$WORK/aux/screen-jpeg.ppm" null: 2>&1)" = 0 ] ||
    fail "the picture is not libjpeg-turbo's JPEG of the screen's top 8 bits (PSNR $(compare -metric PSNR "$WORK/aux/shot.ppm" "$WORK/aux/screen-jpeg.ppm" null: 2>&1) dB)"

xrandr --setmonitor '*side' 333/88x201/53+301+157 none >/dev/null && xrandr --output screen --noprimary ||
    fail "xrandr cannot set a primary monitor"
capture_once en_US.UTF-8 333x201
convert "$WORK/aux/screen.ppm" -crop 333x201+301+157 +repage "$WORK/aux/side.ppm"
cjpeg -quality 90 -dct float "$WORK/aux/side.ppm" | djpeg -ppm >"$WORK/aux/side-jpeg.ppm"
[ "$(compare -metric AE "$WORK/aux/shot.ppm" "$WORK/aux/side-jpeg.ppm" null: 2>&1)" = 0 ] ||
    fail "the picture is not libjpeg-turbo's JPEG of the primary monitor's top 8 bits (PSNR $(compare -metric PSNR "$WORK/aux/shot.ppm" "$WORK/aux/side-jpeg.ppm" null: 2>&1) dB)"
note "ok"
