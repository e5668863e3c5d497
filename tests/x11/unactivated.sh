#!/bin/bash
# Under an EWMH window manager that takes _NET_ACTIVE_WINDOW requests and grants none (a
# stand-in that only watches), the main window shows, asks for activation through the
# manager, never gets the focus, and the program keeps running with the picture saved.
# Left alone, the window goes as its activation would have taken it once the wait for the
# activation is over (5 s from its showing, vcl/screen/TimeLimits.h): exit code 0, no box,
# one picture. Closed by the manager (WM_DELETE_WINDOW) before that, it ends at once with
# exit code 0. Under a manager that never maps the window (it holds the map request), the
# window is never exposed, and the run ends the same way within the same limit.
# Usage: unactivated.sh KADRIX XWATCH WORK NOFOCUSWM
source "$(dirname "$0")/lib.sh"
NOFOCUSWM=$1
WAIT_MS=1500

start_display
"$NOFOCUSWM" "$WAIT_MS" </dev/null >"$WORK/aux/wm.log" 2>"$WORK/aux/wm.err" &
WM_PID=$!
track "$WM_PID"
wait_until 100 grep -qx ready "$WORK/aux/wm.log" || fail "the stand-in manager did not start: $(cat "$WORK/aux/wm.err")"
checkwin=$(xprop -root _NET_SUPPORTING_WM_CHECK | awk '/window id/ { print $NF }')
[ -n "$checkwin" ] && xprop -id "$checkwin" _NET_SUPPORTING_WM_CHECK | grep -q "window id # $checkwin\$" ||
    fail "the stand-in's check window does not name itself"
xprop -root _NET_SUPPORTED | grep -qw _NET_ACTIVE_WINDOW || fail "the stand-in does not list _NET_ACTIVE_WINDOW"

# What the stand-in said since the current run began: the last line starting with WORD.
WM_FROM=1
wm_said() { tail -n "+$WM_FROM" "$WORK/aux/wm.log" | awk -v w="$1" '$1 == w { line = $0 } END { print line }'; }

alive() { kill -0 "$KADRIX_PID" 2>/dev/null; }

# Starts the program and waits until the stand-in has watched its main window for WAIT_MS:
# the window is up, unfocused, with the picture saved, and the program is still running.
# The window's id goes to FORM_ID.
start_and_wait_unactivated() {
    local old new focused holder delete shot
    old=$(files_under "$WORK")
    WM_FROM=$(($(wc -l <"$WORK/aux/wm.log") + 1))
    start_kadrix en_US.UTF-8
    wait_until 300 eval '[ -n "$(wm_said waited)" ] || ! alive' ||
        fail "the stand-in saw no main window: $(cat "$WORK/aux/wm.log" "$WORK/aux/err")"
    alive || fail "the program ended before its window was closed: $(cat "$WORK/aux/err")"
    read -r _ FORM_ID focused holder delete <<<"$(wm_said waited)"
    note "stand-in: $(wm_said waited)"

    [ "$(mapped_windows TTfrmMain)" = "$FORM_ID" ] ||
        fail "the watcher saw main windows '$(mapped_windows TTfrmMain | tr '\n' ' ')', the stand-in $FORM_ID"
    [ -n "$(event_line expose "$FORM_ID")" ] || fail "the main window was never exposed"
    [[ $(event_line map "$FORM_ID") == *" name=Kadrix" ]] || fail "the main window is not captioned Kadrix"
    [ "$focused" = focused=no ] && [ -z "$(event_line focus "$FORM_ID")" ] ||
        fail "the main window got focus with none granted: $(event_line focus "$FORM_ID")"
    [ "$holder" != "holder=$FORM_ID" ] || fail "the main window holds the focus"
    [ "$delete" = delete=yes ] || fail "the main window does not list WM_DELETE_WINDOW in WM_PROTOCOLS"
    [[ $(event_line activate-request "$FORM_ID") == *" source=1 "* ]] ||
        fail "the program did not ask the manager to activate its window as an application: $(watched | tr '\n' ';')"
    [ -z "$(event_line set-focus "$FORM_ID")" ] || fail "the program set the focus itself: $(event_line set-focus "$FORM_ID")"

    one_new_file "$WORK" "$old" '^aux/' && new=$NEW_FILES && [[ $new == app/screenshots/*.jpg ]] ||
        fail "expected one new JPEG in screenshots beside the program, found: $(echo "${NEW_FILES:-none}" | tr '\n' ' ')"
    shot=$WORK/$new
    expect_jpeg_format "$shot" 1920x1080
}

# The run has ended: exit code 0, the main window destroyed without focus, no box.
expect_closed_unfocused() {
    RUN_RC=0
    wait "$KADRIX_PID" || RUN_RC=$?
    expect_exit_0
    [ ! -s "$WORK/aux/err" ] || fail "the program said: $(cat "$WORK/aux/err")"
    wait_until 50 eval '[ -n "$(event_line destroy "$FORM_ID")" ]' || fail "the main window was not destroyed"
    [ -z "$(event_line focus "$FORM_ID")" ] || fail "the main window got focus while closing"
    [ -z "$(watched | awk '$4 == "class=Kadrix"')" ] || fail "a message box showed"
    kill -0 "$WM_PID" 2>/dev/null || fail "the stand-in ended during the run: $(cat "$WORK/aux/wm.err")"
}

# Milliseconds from the main window's map to its destruction, by the watcher's clock.
shown_ms() {
    local map destroy
    map=$(event_line map "$FORM_ID" | awk '{ print $1 }')
    destroy=$(event_line destroy "$FORM_ID" | awk '{ print $1 }')
    echo $((destroy - map))
}

note "left alone"
start_and_wait_unactivated
# The limit is 5 s; the bound here only tells a run that ends from one that hangs.
wait_until 200 eval '! alive' || fail "the program still waits for its window's activation 20 s after the window showed"
expect_closed_unfocused
note "the window went by itself $(shown_ms) ms after it was mapped"

note "closed by the manager"
start_and_wait_unactivated
kill -USR1 "$WM_PID"
wait_until 50 eval '[ "$(wm_said sent-close)" = "sent-close $FORM_ID" ]' || fail "the stand-in did not send the close"
wait_until 200 eval '! alive' || fail "the program did not end within 20 s of the close"
expect_closed_unfocused
note "closed by the manager $(shown_ms) ms after it was mapped"

note "never mapped"
kill "$WM_PID"
wait "$WM_PID" 2>/dev/null || true
"$NOFOCUSWM" "$WAIT_MS" hold </dev/null >"$WORK/aux/wm.log" 2>"$WORK/aux/wm.err" &
WM_PID=$!
track "$WM_PID"
wait_until 100 grep -qx ready "$WORK/aux/wm.log" || fail "the holding stand-in did not start: $(cat "$WORK/aux/wm.err")"
WM_FROM=1
old=$(files_under "$WORK")
start_kadrix en_US.UTF-8
wait_until 300 eval '[ -n "$(wm_said held)" ] || ! alive' || fail "the stand-in held no main window: $(cat "$WORK/aux/err")"
read -r _ FORM_ID <<<"$(wm_said held)"
wait_until 200 eval '! alive' || fail "the program still waits for its window 20 s after asking to show it"
RUN_RC=0
wait "$KADRIX_PID" || RUN_RC=$?
expect_exit_0
[ ! -s "$WORK/aux/err" ] || fail "the program said: $(cat "$WORK/aux/err")"
[ -z "$(mapped_windows TTfrmMain)" ] || fail "the main window was mapped: $(mapped_windows TTfrmMain)"
[ -z "$(watched | awk '$4 == "class=Kadrix"')" ] || fail "a message box showed"
one_new_file "$WORK" "$old" '^aux/' && [[ $NEW_FILES == app/screenshots/*.jpg ]] ||
    fail "expected one new JPEG in screenshots beside the program, found: $(echo "${NEW_FILES:-none}" | tr '\n' ' ')"
note "ok"
