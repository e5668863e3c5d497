#!/bin/bash
# Runs of the native build ended at random instants (tests/killtable.sh says how) leave
# nothing but whole pictures. The native build writes into an unnamed file, so not even a
# hidden temporary is left. A run whose X server dies ends its own way: exit code 1 and
# its reason on stderr, no line of Xlib's.
# Usage: kills.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../killtable.sh"
LOCALE=en_US.UTF-8
SHOTS=$WORK/app/screenshots

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

start_bare() {
    (cd "$WORK" && LANG=$LOCALE LC_ALL=$LOCALE exec "$WORK/app/kadrix") </dev/null >"$WORK/aux/out" 2>"$WORK/aux/err" &
    KADRIX_PID=$!
    track "$KADRIX_PID"
}

wait_bare() {
    wait_until 300 eval '! kill -0 "$KADRIX_PID" 2>/dev/null' || fail "the program did not end within 30s"
    RUN_RC=0
    wait "$KADRIX_PID" 2>/dev/null || RUN_RC=$?
}

expect_end_without_server() {
    [ "$RUN_RC" = 1 ] || fail "after its X server died the program ended with $RUN_RC: $(cat "$WORK/aux/err")"
    grep -q '^Kadrix: ' "$WORK/aux/err" && ! grep -q 'XIO' "$WORK/aux/err" ||
        fail "after its X server died the program said: $(cat "$WORK/aux/err")"
}

cleanup_push stop_throwaway
kill_table
for way in KILL TERM HUP server; do
    [ "${TEMPORARY[$way]}" = 0 ] || fail "runs ended by $way left hidden temporaries"
done
note "ok"
