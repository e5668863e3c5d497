# Shared by the X11 end-to-end scripts (sourced, bash): what tests/native.sh gives every
# native script, and a private Xvfb covered by a scene. Arguments: KADRIX XWATCH WORK.
source "$(dirname "${BASH_SOURCE[0]}")/../native.sh"
# The X server is the screen under test here, even when the tests run in a Wayland session.
unset WAYLAND_DISPLAY

# A private virtual display on a free number, with the screen given (default 1920x1080x24),
# and the window watcher on it (tools/lib.sh: Xvfb picks the number; -noreset keeps what
# xrandr sets when its client goes).
start_display() {
    local screen=${1:-1920x1080x24}
    start_xvfb "$WORK/aux" "$screen" 2>/dev/null || fail "Xvfb gave no display number: $(cat "$WORK/aux/xvfb.log")"
    xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY does not answer"
    ROOT_DEPTH=$(xdpyinfo | awk '/depth of root window:/ { print $5; exit }')
    note "display $DISPLAY ($screen)"

    start_watcher
}

# Reads what the X server holds on the whole screen into FILE.
read_root() { import -window root -depth 8 "$1" 2>/dev/null; }

# True when the screen holds SCENE now, with the read left in REF. A screen of fewer colours
# holds the scene as the X server could render it: close to it, and the same in two reads.
screen_shows() {
    local scene=$1 ref=$2
    read_root "$ref" || return 1
    [ "$(compare -metric AE "$scene" "$ref" null: 2>&1)" = 0 ] && return 0
    [ "$ROOT_DEPTH" -lt 24 ] && looks_like "$ref" "$scene" >/dev/null && read_root "$ref.again.ppm" &&
        [ "$(compare -metric AE "$ref" "$ref.again.ppm" null: 2>&1)" = 0 ]
}

# Covers the screen with the scene in a window of its own (tools/lib.sh) and reads back
# what the X server holds into REF, which is what the program should find on the screen.
show_scene() {
    local scene=$1 ref=$2
    scene_show "$scene" "$ref" "$WORK/aux/display.log" 150 screen_shows "$scene" "$ref" ||
        fail "the screen does not show the scene: $(cat "$WORK/aux/display.log")"
}

# Waits until the screen holds REF again, as after a window of the program went.
wait_for_screen() {
    local ref=$1
    wait_until 100 eval 'read_root "$WORK/aux/now.ppm" && [ "$(compare -metric AE "$ref" "$WORK/aux/now.ppm" null: 2>&1)" = 0 ]' ||
        fail "the screen did not come back to the scene"
}
