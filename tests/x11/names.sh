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
    local old i rc1=0 rc2=0 pid1 pid2 from to
    old=$(files_under "$SHOTS")
    WATCH_FROM=$(($(wc -l <"$WORK/aux/watch.log") + 1))
    from=$(date +%s)
    for i in 1 2; do
        (cd "$WORK" && LANG=$LOCALE LC_ALL=$LOCALE exec timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") \
            </dev/null >"$WORK/aux/out$i" 2>"$WORK/aux/err$i" &
        track $!
        eval "pid$i=\$!"
    done
    wait "$pid1" || rc1=$?
    wait "$pid2" || rc2=$?
    to=$(date +%s)
    [ "$rc1" = 0 ] && [ "$rc2" = 0 ] ||
        fail "the runs ended with $rc1 and $rc2 (124: still waiting, as behind a box): $(cat "$WORK/aux/err1" "$WORK/aux/err2")"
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
