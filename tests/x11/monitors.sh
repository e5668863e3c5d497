#!/bin/bash
# The picture is the primary monitor's part of the screen, not the whole screen: on one
# 1920x1080 screen covered by a known scene, XRandR monitors are set up one way after the
# other, and each run's picture must be the region of the monitor the program should choose
# and not the region of the one it should pass over.
# Usage: monitors.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

# Region of the screen's read, WIDTHxHEIGHT+X+Y, into FILE.
crop() { convert "$WORK/aux/screen.ppm" -crop "$1" +repage "$2"; }

# No monitor is primary but the one a row marks so.
xrandr --output screen --noprimary

# Each row: how to set the monitors up; what `xrandr --listmonitors` must then say (its
# lines after the first, joined with ";", runs of blanks as one); the region to be captured;
# a region of the same size that must not pass for it.
rows=(
    # A primary monitor away from the origin, with the screen's own monitor holding the
    # origin: the marked one wins.
    "xrandr --setmonitor *side 640/169x360/95+600+300 none
    |0: *side 640/169x360/95+600+300;1: +screen 1920/508x1080/286+0+0 screen
    |640x360+600+300|640x360+0+0"
    # No monitor marked primary: the one that holds the origin, although listed second.
    "xrandr --delmonitor side && xrandr --setmonitor right 960/254x1080/286+960+0 none &&
        xrandr --setmonitor left 960/254x1080/286+0+0 screen
    |0: right 960/254x1080/286+960+0;1: left 960/254x1080/286+0+0 screen
    |960x1080+0+0|960x1080+960+0"
)
# Blanks as one, none at the ends of lines or around "|" and ";".
squeeze() { tr '\n' ' ' | sed -E 's/ +/ /g; s/ ?([|;]) ?/\1/g; s/^ //; s/ $//'; }
for row in "${rows[@]}"; do
    IFS='|' read -r setup monitors want avoid <<<"$(echo "$row" | squeeze)"
    note "monitors: $setup"
    eval "$setup" >/dev/null
    listed=$(xrandr --listmonitors | tail -n +2 | paste -sd ';' | squeeze)
    [ "$listed" = "$monitors" ] || fail "xrandr lists the monitors as '$listed', expected '$monitors'"

    wait_for_screen "$WORK/aux/screen.ppm"
    capture_once en_US.UTF-8 "${want%%+*}"
    crop "$want" "$WORK/aux/want.ppm"
    crop "$avoid" "$WORK/aux/avoid.ppm"
    looks_like "$WORK/aux/shot.ppm" "$WORK/aux/want.ppm" || fail "the picture is not the screen's region $want"
    if looks_like "$WORK/aux/shot.ppm" "$WORK/aux/avoid.ppm"; then
        fail "the picture also passes for the region $avoid"
    fi
done
# A failure's box stands centred on the primary monitor, away from the origin.
note "failure box with the primary monitor away from the origin"
xrandr --delmonitor right >/dev/null && xrandr --delmonitor left >/dev/null &&
    xrandr --setmonitor '*side' 640/169x360/95+600+300 none >/dev/null
echo "not a folder" >"$WORK/app/screenshots.file"
rm -rf "$WORK/app/screenshots"
mv "$WORK/app/screenshots.file" "$WORK/app/screenshots"
start_kadrix en_US.UTF-8
wait_until 300 eval '[ -n "$(mapped_windows Kadrix)" ]' || fail "no box was shown: $(cat "$WORK/aux/err")"
box=$(mapped_windows Kadrix)
wait_until 50 eval 'xwininfo -id "$box" | grep -q "Map State: IsViewable"' || fail "the box is not viewable"
expect_window_centred "the box (not on the primary monitor)" "$box" 920 480
note "box ${WIN_W}x$WIN_H at +$WIN_X+$WIN_Y, centre $WIN_CX,$WIN_CY; the primary's centre is 920,480"
xdotool key --window "$box" Return 2>/dev/null || true
RUN_RC=0
wait "$KADRIX_PID" || RUN_RC=$?
expect_exit_1
note "ok"
