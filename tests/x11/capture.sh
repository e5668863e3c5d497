#!/bin/bash
# Runs on a display covered by a known scene, under each locale at an hour before noon and
# one after: each writes exactly one JPEG of the screen into screenshots beside the program
# (made by the first run, kept by the others), named by the clock in the locale's form,
# shows its window, which closes itself, and exits with 0.
# Usage: capture.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

shots=()
for run in "en_US.UTF-8 5" "de_DE.UTF-8 17" "en_US.UTF-8 17" "de_DE.UTF-8 5"; do
    read -r locale hour <<<"$run"
    TZ=$(tz_for_hour "$hour")
    note "run under $locale at $hour o'clock ($TZ)"
    # The previous run's window is gone; the scene must be whole again before the next read.
    wait_for_screen "$WORK/aux/screen.ppm"
    capture_once "$locale" 1920x1080
    shots+=("$SHOT")
    # The program's window would be part of the picture had it been on the screen when the
    # screen was read; the worst-tile figure would show it.
    looks_like "$WORK/aux/shot.ppm" "$WORK/aux/screen.ppm" || fail "the picture is not the screen"
done
for shot in "${shots[@]}"; do
    [ -f "$shot" ] || fail "$shot is gone after a later run"
done

expect_near_misses_rejected "$WORK/aux/shot.ppm" "$WORK/aux/screen.ppm"
note "ok"
