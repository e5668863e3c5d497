#!/bin/bash
# Runs of kadrix.exe under Wine ended at random instants (tests/killtable.sh says how)
# leave nothing but whole pictures: the temporary a picture is written under is deleted
# when its last handle closes, and whatever a run could not delete the next one removes.
# Usage: kills.sh EXE WINE_RUN PROBE WORK
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../killtable.sh"
LOCALE=en_US.UTF-8
SHOTS=$WORK/app/screenshots

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

# A run whose X server dies takes Wine's desktop process down with it: such runs get a
# prefix of their own, so that the other tests' runs in the shared one never see it.
DYING_PREFIX=$WORK/../wineprefix-dying-display

# wine-run execs Wine, which becomes the Windows process: the pid is the program's.
start_bare() {
    local prefix=${KADRIX_WINEPREFIX:-}
    ON_THROWAWAY=""
    [ "$DISPLAY" != "${THROWAWAY:-}" ] || prefix=$DYING_PREFIX ON_THROWAWAY=1
    (cd "$WORK/app" && LANG=$LOCALE LC_ALL=$LOCALE KADRIX_WINEPREFIX=$prefix exec "$WINE_RUN" kadrix.exe) \
        </dev/null >"$WORK/aux/out" 2>"$WORK/aux/err" &
    KADRIX_PID=$!
}

# A process whose display died is ended by Wine's X driver (Xlib's "X connection ...
# broken", then exit), which on a loaded machine was seen to hang in Wine's own exit for
# good: such a process is killed after the same bound, and said so. What it left is judged
# as for the others.
wait_bare() {
    if ! wait_until 600 eval '! kill -0 "$KADRIX_PID" 2>/dev/null'; then
        [ -n "$ON_THROWAWAY" ] && grep -q 'X connection to .* broken' "$WORK/aux/err" ||
            fail "the program did not end within 60s: $(cat "$WORK/aux/err")"
        note "Wine did not end a process whose display died within 60s; killed"
        kill -KILL "$KADRIX_PID" 2>/dev/null || true
    fi
    RUN_RC=0
    wait "$KADRIX_PID" 2>/dev/null || RUN_RC=$?
}

# Wine's own X driver ends the process when its display goes; what counts is what is left.
expect_end_without_server() { :; }

cleanup_push 'WINEPREFIX=$DYING_PREFIX wineserver -k 2>/dev/null'
cleanup_push 'stop_throwaway; kill ${KADRIX_PID:-} 2>/dev/null'
# Made before the table: a run killed while its prefix is being made would tell nothing.
env -u DISPLAY KADRIX_WINEPREFIX="$DYING_PREFIX" "$WINE_RUN" cmd /c exit >"$WORK/aux/prefix.log" 2>&1 ||
    fail "could not make the Wine prefix for the dying displays: $(cat "$WORK/aux/prefix.log")"
WINEPREFIX=$DYING_PREFIX wineserver -w

# A run under Wine takes seconds: five of each way, each followed by a whole run, keep the
# test within a few minutes.
KADRIX_KILL_RUNS=${KADRIX_KILL_RUNS:-5}
kill_table
note "ok"
