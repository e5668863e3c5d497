#!/bin/bash
# Nothing already in screenshots is ever replaced. Every name the clock could give during
# the test is taken beforehand by a file of its own: a run takes "<name> (2).jpg" and leaves
# the earlier files byte for byte as they were. Two runs started together, with and without
# the names taken, give two valid pictures under two names, and neither shows a box.
# Usage: names.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8
SHOTS=$WORK/app/screenshots

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

# Long enough for every run below, however slow the machine.
fill_names "$SHOTS" $((3 * RUN_TIMEOUT)) "$BUILD" "$LOCALE"
note "$FILLED names taken beforehand"

note "one run, every name taken"
capture_once "$LOCALE" 1920x1080
[[ $SHOT == *" (2).jpg" ]] || fail "the run wrote $(basename "$SHOT"), not the first free number (2)"
looks_like "$WORK/aux/shot.ppm" "$WORK/aux/screen.ppm" || fail "the picture is not the screen"
expect_filled_names_kept "$SHOTS"

# Two runs started at once race for the same free name; the system's exclusive create
# lets one have it and sends the other on to the next.
two_at_once() {
    local old from to
    old=$(files_under "$SHOTS")
    WATCH_FROM=$(($(wc -l <"$WORK/aux/watch.log") + 1))
    from=$(date +%s)
    run_twice_at_once "$LOCALE" "$WORK/app/kadrix"
    to=$(date +%s)
    [ -z "$(mapped_windows Kadrix)" ] || fail "a box was shown"
    expect_new_pictures 2 "$SHOTS" "$old" "$from" "$to" "$LOCALE" 1920x1080
}

note "two runs at once, every name taken"
wait_for_screen "$WORK/aux/screen.ppm"
two_at_once
expect_filled_names_kept "$SHOTS"

note "two runs at once into an empty folder"
rm -rf "$SHOTS"
wait_for_screen "$WORK/aux/screen.ppm"
two_at_once
note "ok"
