#!/bin/bash
# With no X display to open, whether DISPLAY names none that answers or is not set at all,
# the program cannot show a box: the message goes to stderr, naming the display, the exit
# code is 1, and no JPEG is written.
# Usage: nodisplay.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

# A display number that no server holds.
absent=:99999
[ ! -e /tmp/.X11-unix/X${absent#:} ] || fail "display $absent exists here"

for display in "$absent" unset; do
    note "DISPLAY $display"
    rc=0
    if [ "$display" = unset ]; then
        (cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") \
            >"$WORK/aux/out" 2>"$WORK/aux/err" || rc=$?
    else
        (cd "$WORK" && DISPLAY=$display LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") \
            >"$WORK/aux/out" 2>"$WORK/aux/err" || rc=$?
    fi
    note "exit code $rc, stderr: $(cat "$WORK/aux/err")"
    [ "$rc" = 1 ] || fail "the exit code is $rc, expected 1"
    grep -qi 'display' "$WORK/aux/err" || fail "stderr does not mention the display"
    if [ "$display" != unset ]; then
        grep -qF "\"$display\"" "$WORK/aux/err" || fail "stderr does not name the display $display"
    fi
    [ ! -s "$WORK/aux/out" ] || fail "the program wrote to stdout: $(cat "$WORK/aux/out")"
    [ -z "$(find "$WORK" -name '*.jpg')" ] || fail "a JPEG was written: $(find "$WORK" -name '*.jpg')"
done
note "ok"
