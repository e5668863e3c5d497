#!/bin/bash
# Under sway's (rootless) XWayland an X client of the session's user that reads the root
# window through MIT-SHM gets black: the windows live in the compositor, not in the X
# server. Started with DISPLAY only (WAYLAND_DISPLAY unset), the program cannot reach the
# compositor and must not save that black picture: it shows its box, an X window on
# XWayland (no Wayland display to show it on), which says that the screen cannot be read
# and why, waits for it, exits with 1 and writes no file. The scene on the output shows that
# the screen was anything but black.
# Usage: xwayland.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_sway
make_scene 1920 1080 "$WORK/aux/scene.png"
sway_output HEADLESS-1 1920x1080 0 0 1 "$WORK/aux/scene.png"
wait_for_output HEADLESS-1 "$WORK/aux/scene.png"

unset WAYLAND_DISPLAY
expect_box_and_no_picture en_US.UTF-8 HEADLESS-1
note "ok"
