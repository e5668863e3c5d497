#!/bin/bash
# weston offers clients no way to read the screen (no wlr-screencopy, no portal). Under
# weston, with its WAYLAND_DISPLAY and its XWayland's DISPLAY, the program shows its box,
# waits for it, exits with 0 and writes no file.
# Usage: weston.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_weston 1920x1080
WAYLAND_DEBUG=1 grim -t ppm - 2>"$WORK/aux/registry.log" >/dev/null &&
    fail "grim could read weston's screen, so this run would not show the fault"
grep -q 'zwlr_screencopy_manager_v1' "$WORK/aux/registry.log" &&
    fail "weston announces wlr-screencopy"
grep -q 'wl_registry@[0-9]*\.global(.*"wl_output"' "$WORK/aux/registry.log" ||
    fail "weston announces no output: $(grep -c 'global(' "$WORK/aux/registry.log") globals"

expect_box_and_no_picture en_US.UTF-8
note "ok"
