# Shared by the end-to-end scripts of the native build, on X11 (tests/x11) and on Wayland
# (tests/wayland), sourced through their own lib.sh. Every script gets the same first three
# arguments: KADRIX XWATCH WORK. WORK is this test's own folder and is made afresh;
# the program runs as WORK/app/kadrix, from WORK, so that what it writes beside itself and
# what it writes into its working folder stay apart.
set -eu

KADRIX=$1 XWATCH=$2 WORK=$3
shift 3

# How long one run may take before it counts as hanging (seconds).
RUN_TIMEOUT=${X11_RUN_TIMEOUT:-60}

source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/pictures.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wayland/trace.sh"
BUILD=linux

# Background processes of the script are ended on exit, the last started first (the
# display server last of all); their ids go to WORK/aux/pids too, for the guard below.
track() { track_process "$1"; }
cleanup_traps
trap 'exit 141' PIPE

# Every program the script starts carries the test's folder in KADRIX_TEST_WORK, also those
# that a server starts in turn (a compositor's XWayland, background and helpers; sway starts
# its own in sessions of their own): what holds that mark is ours to end.
export KADRIX_TEST_WORK=$WORK
sweep_marked() { kill_marked "KADRIX_TEST_WORK=$WORK"; }

# A fresh folder outside WORK (under /tmp, for paths that must stay short), removed on exit;
# its path goes to stdout.
make_outside_dir() {
    local dir
    dir=$(mktemp -d /tmp/kadrix-test.XXXXXX)
    echo "$dir" >>"$WORK/aux/outside-dirs"
    echo "$dir"
}
remove_outside_dirs() {
    [ ! -f "$WORK/aux/outside-dirs" ] || xargs -r -d '\n' rm -rf <"$WORK/aux/outside-dirs"
}

# A private session bus that activates nothing, so that no service of the machine answers
# in a stand-in's place; DBUS_SESSION_BUS_ADDRESS names it. Its socket lies under /tmp,
# where the path fits a socket's 108 bytes.
start_private_bus() {
    local dir
    dir=$(make_outside_dir)
    dbus-daemon --config-file="$SOURCE_DIR/tests/fixtures/bus.conf" --address="unix:path=$dir/bus" --nofork \
        --nopidfile </dev/null >"$WORK/aux/bus.log" 2>&1 &
    track $!
    wait_until 100 test -S "$dir/bus" || fail "the session bus did not start: $(cat "$WORK/aux/bus.log")"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
}

# A run killed before it could clean up may have left the program's folder immutable.
[ ! -d "$WORK/app" ] || [ "$(id -u)" != 0 ] || chattr -i "$WORK/app" 2>/dev/null || true
rm -rf "$WORK"
mkdir -p "$WORK/app" "$WORK/aux"
cp "$KADRIX" "$WORK/app/kadrix"

# Should the script be killed outright (SIGKILL, where no trap runs), what it started goes
# too, display server and all.
guard_start "$WORK/aux/pids" 'sweep_marked; remove_outside_dirs'
cleanup_push remove_outside_dirs
cleanup_push sweep_marked

# The window watcher on the X display DISPLAY names; it must have the RECORD extension.
start_watcher() {
    "$XWATCH" </dev/null >"$WORK/aux/watch.log" 2>"$WORK/aux/watch.err" &
    track $!
    wait_until 100 grep -qx ready "$WORK/aux/watch.log" || fail "the window watcher did not start: $(cat "$WORK/aux/watch.err")"
    WATCH_FROM=1
}

# The watcher's lines since the current run began: "<ms> <event> <window> class=... size=...
# ... name=...".
watched() { tail -n "+$WATCH_FROM" "$WORK/aux/watch.log"; }

# Where the lines of the run that begins now start in the watchers' logs: the X window
# watcher's and, on sway, the compositor's account of its views (tests/wayland/lib.sh),
# each where it runs.
mark_run() {
    WATCH_FROM=$(($(cat "$WORK/aux/watch.log" 2>/dev/null | wc -l) + 1))
    VIEWS_FROM=$(($(cat "$WORK/aux/views.log" 2>/dev/null | wc -l) + 1))
}

# What the program is started through: nothing, or a command that runs it as another user
# (a Wayland session's own).
RUN_AS=()
# The program's folder, under WORK, that run_kadrix, start_kadrix and capture_once use; a
# script sets it to run a copy of the program that it put elsewhere.
APP_DIR=app

# Runs the program under LOCALE and waits for it; its exit code goes to RUN_RC, its output
# to WORK/aux/out and err.
run_kadrix() {
    local locale=$1
    mark_run
    RUN_RC=0
    (cd "$WORK" && LANG=$locale LC_ALL=$locale timeout -k 5 "$RUN_TIMEOUT" ${RUN_AS[@]+"${RUN_AS[@]}"} "$WORK/$APP_DIR/kadrix") \
        >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
    [ "$RUN_RC" != 124 ] || fail "the program did not end by itself within ${RUN_TIMEOUT}s"
}

# The same, in the background: the pid goes to KADRIX_PID.
start_kadrix() {
    local locale=$1
    mark_run
    (cd "$WORK" && LANG=$locale LC_ALL=$locale exec timeout -k 5 "$RUN_TIMEOUT" ${RUN_AS[@]+"${RUN_AS[@]}"} "$WORK/$APP_DIR/kadrix") \
        </dev/null >"$WORK/aux/out" 2>"$WORK/aux/err" &
    KADRIX_PID=$!
    track "$KADRIX_PID"
}

expect_exit_0() {
    [ "$RUN_RC" = 0 ] || fail "the program ended with $RUN_RC: $(own_words "$WORK/aux/err")"
}

# A run that saved no picture tells whoever started it, also after its box was dismissed.
expect_exit_1() {
    [ "$RUN_RC" = 1 ] || fail "the program ended with $RUN_RC, not 1, after a failure: $(own_words "$WORK/aux/err")"
}

# Windows of a class that the watcher saw mapped since the run began, one id a line.
mapped_windows() { watched | awk -v c="class=$1" '$2 == "map" && $4 == c { print $3 }' | sort -u; }

# The first line of an event for a window, or nothing; with -n, its number among the run's lines.
event_line() {
    local number=0
    [ "$1" = -n ] && number=1 && shift
    watched | awk -v e="$1" -v w="$2" -v n="$number" '$2 == e && $3 == w { print (n ? NR : $0); exit }'
}

# The main window came and went during the run: exactly one window of class TTfrmMain,
# captioned Kadrix, mapped, exposed (so on the screen), given input focus, then destroyed,
# in that order, with a client area of 322x103 (the form's, at the default 96 dpi) when it got
# focus. Its id goes to FORM_ID.
expect_form_came_and_went() {
    local client=322x103 ids line e at
    ids=$(mapped_windows TTfrmMain)
    [ -n "$ids" ] || fail "the main window was never mapped: $(watched | tr '\n' ';')"
    [ "$(echo "$ids" | wc -l)" = 1 ] || fail "more than one main window: $(echo "$ids" | tr '\n' ' ')"
    FORM_ID=$ids
    # The program has ended; what the server did last may take a moment to reach the watcher.
    wait_until 50 eval '[ -n "$(event_line destroy "$FORM_ID")" ]' ||
        fail "the main window was not destroyed: $(watched | grep -F "$FORM_ID" | tr '\n' ';')"
    at=0
    for e in map expose focus destroy; do
        line=$(event_line -n "$e" "$FORM_ID")
        [ -n "$line" ] || fail "the main window had no $e: $(watched | grep -F "$FORM_ID" | tr '\n' ';')"
        [ "$line" -ge "$at" ] || fail "the main window's $e came too early: $(watched | grep -F "$FORM_ID" | tr '\n' ';')"
        at=$line
    done
    line=$(event_line focus "$FORM_ID")
    [[ $line == *" size=$client "* ]] || fail "the main window's client area is not $client: $line"
    [[ $line == *" name=Kadrix" ]] || fail "the main window is not captioned Kadrix: $line"
    note "main window $FORM_ID: $(watched | grep -F " $FORM_ID " | awk '{ printf "%s%s %s ms", (NR > 1 ? ", " : ""), $2, $1 }')"
}

# What shows that the main window came and went: the X window watcher's lines, or where the
# window is a Wayland compositor's own, the check a script names (tests/wayland/lib.sh).
FORM_CHECK=expect_form_came_and_went

# One run under LOCALE that must succeed: exit code 0 by itself, the main window shown and
# closed (FORM_CHECK), exactly one new file, in screenshots beside the program, named by the clock during
# the run in the locale's form, a baseline JPEG of SIZE. The picture decoded goes to
# WORK/aux/shot.ppm, the file's path to SHOT.
capture_once() {
    local locale=$1 size=$2 before after old new
    old=$(files_under "$WORK")
    before=$(date +%s)
    run_kadrix "$locale"
    after=$(date +%s)
    expect_exit_0
    "$FORM_CHECK"
    # WORK/aux holds the test's own files.
    one_new_file "$WORK" "$old" '^aux/' ||
        fail "expected exactly one new file, found: $(echo "${NEW_FILES:-none}" | tr '\n' ' ')"
    new=$NEW_FILES
    note "new file: $new"
    case $new in
        "$APP_DIR"/screenshots/*) ;;
        *) fail "the new file '$new' is not in screenshots beside the program" ;;
    esac
    expect_name "${new#"$APP_DIR"/screenshots/}" "$before" "$after" "$BUILD" "$locale" "$WORK/$APP_DIR/screenshots"
    SHOT=$WORK/$new
    expect_jpeg_format "$SHOT" "$size"
    djpeg -ppm "$SHOT" >"$WORK/aux/shot.ppm"
}
