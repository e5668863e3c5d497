#!/bin/bash
# weston offers clients no way to read the screen (no wlr-screencopy, no portal). Under
# weston, with its WAYLAND_DISPLAY and the DISPLAY of its XWayland, the program shows its
# box as a window of weston's own: the one toplevel it made, captioned Kadrix, mapped (a
# drawn buffer committed after weston's configure), and says on stderr what the box says,
# "Cannot read the screen. The compositor offers no way ..."; it waits for the box and writes no file. weston starts
# its XWayland only for a first X client, and its log never says it did: a Wayland session
# gets no X connection from the program. Headless weston has no seat, so neither a key nor
# a click can dismiss the box; the test ends the program itself, after which there is still
# no file (dismissed on a seat, the box ends the run as on sway, box.sh).
# Usage: weston.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_weston 1920x1080
WAYLAND_DEBUG=1 grim -t ppm - 2>"$WORK/aux/registry.log" >/dev/null &&
    fail "grim could read weston's screen, so this run would not show the fault"
grep -q 'zwlr_screencopy_manager_v1' "$WORK/aux/registry.log" &&
    fail "weston announces wlr-screencopy"
grep -q 'wl_registry@[0-9]*\.global(.*"wl_output"' "$WORK/aux/registry.log" ||
    fail "weston announces no output: $(grep -c 'global(' "$WORK/aux/registry.log") globals"
grep -q 'wl_registry@[0-9]*\.global(.*"wl_seat"' "$WORK/aux/registry.log" &&
    fail "weston has a seat: the box could be dismissed, and this test should do so"

start_kadrix en_US.UTF-8
expect_native_box "Cannot read the screen. The compositor offers no way for a program to read the screen"
note "stderr: $BOX_SAID"
stop_process "$KADRIX_PID"
xwayland_unstarted || fail "weston started its XWayland: $(grep 'Xwayland' "$SESSION/log" | tr '\n' ';')"
[ ! -d "$WORK/app/screenshots" ] || [ -z "$(ls -A "$WORK/app/screenshots")" ] ||
    fail "files in screenshots: $(ls -A "$WORK/app/screenshots")"
note "ok"
