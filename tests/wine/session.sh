#!/bin/sh
# Starts or stops the program that holds a Wine prefix's session open for a test run.
# Usage: session.sh start|stop WINE_RUN PREFIX SESSION_EXE WORK
set -eu
ACTION=$1 WINE_RUN=$2 PREFIX=$3 EXE=$4 WORK=$5
PIDFILE=$WORK/session.pid READY=$WORK/session.ready
. "$(dirname "$0")/../../tools/lib.sh"

stop() {
    [ -s "$PIDFILE" ] || return 0
    pid=$(cat "$PIDFILE")
    kill "$pid" 2>/dev/null || true
    wait_until 100 eval '! kill -0 "$pid" 2>/dev/null' || true
    rm -f "$PIDFILE"
}

case $ACTION in
    start)
        mkdir -p "$WORK"
        stop
        rm -f "$READY"
        # Its own session and no pipes of the caller: CTest must not wait for it.
        KADRIX_WINEPREFIX=$PREFIX setsid env -u DISPLAY "$WINE_RUN" "$EXE" "Z:$(echo "$READY" | tr / '\\')" \
            </dev/null >"$WORK/session.log" 2>&1 &
        echo $! >"$PIDFILE"
        # The first start may have to make the prefix, some 10 to 30 s.
        rc=0
        wait_while_alive "$(cat "$PIDFILE")" 1800 test -e "$READY" || rc=$?
        [ "$rc" != 0 ] || exit 0
        if [ "$rc" = 2 ]; then
            echo "the Wine session program ended before it was up:" >&2
            cat "$WORK/session.log" >&2
            exit 1
        fi
        echo "the Wine session program was not up within 180 s" >&2
        stop
        exit 1
        ;;
    stop) stop ;;
    *) echo "usage: session.sh start|stop WINE_RUN PREFIX SESSION_EXE WORK" >&2; exit 2 ;;
esac
