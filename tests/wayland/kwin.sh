#!/bin/bash
# The program's read of KWin's screenshot (org.kde.KWin.ScreenShot2) against a stand-in KWin
# (kwin.py) on a session bus of the test's own, under the stand-in compositor announcing
# KDE's output order and offering no way to copy the screen, so that KWin is asked for the
# primary output. The program runs without an X display (its messages come on stderr), and
# its peak memory is measured:
# - the picture KWin writes is the primary output's picture, the very JPEG libjpeg-turbo
#   makes of the scene;
# - a KWin that writes on past the picture it described ends the read at once with that
#   reason, and no picture;
# - a KWin whose description claims a picture of a gigabyte and that then writes no more
#   than a screen's bytes: the run ends at KWin's time limit with that reason, and the
#   program's memory grew with the bytes that came, not with the claim.
# Usage: kwin.sh KADRIX XWATCH WORK STANDIN KWIN
source "$(dirname "$0")/../x11/lib.sh"
STANDIN=$1 KWIN=$2
LOCALE=en_US.UTF-8
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
# Debian's interpreter, for Debian's python3-dbus and python3-gi.
PYTHON=/usr/bin/python3
# The bound on the program's peak memory (kB): the program under the sanitizers with a
# screen's picture takes a few tens of megabytes; the claimed picture alone is a gigabyte.
MEMORY_BOUND=262144

export XDG_RUNTIME_DIR=$WORK/aux/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"

start_private_bus

WIDTH=641 HEIGHT=483
make_scene "$WIDTH" "$HEIGHT" "$WORK/aux/scene.ppm"
cjpeg -quality 90 -dct float "$WORK/aux/scene.ppm" | djpeg -ppm >"$WORK/aux/scene-jpeg.ppm"
"$STANDIN" wayland-1 "$WORK/aux/scene.ppm" no-screencopy plasma </dev/null >"$WORK/aux/standin.out" 2>"$WORK/aux/standin.log" &
STANDIN_PID=$!
track "$STANDIN_PID"
wait_until 100 grep -qx ready "$WORK/aux/standin.out" || fail "the stand-in compositor did not start: $(cat "$WORK/aux/standin.log")"
export WAYLAND_DISPLAY=wayland-1

bytes=$((WIDTH * HEIGHT * 4))
# Stand-in KWin's mode | what it must log, ";" between lines | "picture", or the reason the
# program must give.
cases=(
    "whole|CaptureScreen STANDIN-1;wrote $bytes, closed|picture"
    "on|CaptureScreen STANDIN-1;the reader closed the pipe|KWin's screenshot went on past the picture it described: more than the $bytes bytes of ${WIDTH}x$HEIGHT pixels in rows of $((WIDTH * 4)) bytes came."
    "huge|CaptureScreen STANDIN-1;wrote $bytes, held open|KWin did not deliver the screenshot within 10 seconds: $bytes of $((16384 * 16384 * 4)) bytes came."
)
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r mode calls outcome <<<"$row"
    n=$((n + 1))
    note "case $n: KWin '$mode'"
    mkdir -p "$WORK/aux/case-$n"
    log=$WORK/aux/case-$n/calls
    "$PYTHON" "$KWIN" "$log" "$WORK/aux/scene.ppm" "$mode" </dev/null \
        >"$WORK/aux/case-$n/kwin.out" 2>"$WORK/aux/case-$n/kwin.err" &
    kwin_pid=$!
    track "$kwin_pid"
    wait_until 100 grep -qx ready "$WORK/aux/case-$n/kwin.out" ||
        fail "the stand-in KWin did not start: $(cat "$WORK/aux/case-$n/kwin.err")"

    before=$(files_under "$WORK/app")
    RUN_RC=0
    (cd "$WORK" && env -u DISPLAY LANG=$LOCALE LC_ALL=$LOCALE \
        /usr/bin/time -f %M -o "$WORK/aux/case-$n/rss" timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") \
        >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
    # What the writer logs when the reader closed its end comes a moment after the run.
    wait_until 100 grep -q '^wrote ' "$log" ||
        fail "the stand-in KWin's writer did not end: $(cat "$WORK/aux/case-$n/kwin.err")"
    kill -0 "$kwin_pid" 2>/dev/null || fail "the stand-in KWin ended during the run: $(cat "$WORK/aux/case-$n/kwin.err")"
    kill "$kwin_pid"
    wait "$kwin_pid" 2>/dev/null || true
    rss=$(tail -n 1 "$WORK/aux/case-$n/rss")
    note "exit code $RUN_RC, peak memory $rss kB, stderr: $(cat "$WORK/aux/err")"

    [ "$RUN_RC" != 124 ] || fail "the program did not end by itself within ${RUN_TIMEOUT}s"
    [ "$RUN_RC" = 1 ] || fail "the exit code is $RUN_RC, expected 1 (no X display for the window)"
    got=$(tr '\n' ';' <"$log")
    want=${calls%%;*}
    [ "${got%%;*}" = "$want" ] || fail "the stand-in KWin logged '$got', expected '$calls'"
    [[ "$got" = *"${calls#*;}"* ]] || fail "the stand-in KWin logged '$got', expected '$calls'"
    [ "$rss" -le "$MEMORY_BOUND" ] || fail "the program's peak memory was $rss kB, above $MEMORY_BOUND kB"
    if [ "$outcome" = picture ]; then
        one_new_file "$WORK/app" "$before" || fail "expected one new picture, found: ${NEW_FILES:-none}"
        new=$NEW_FILES
        want="Kadrix: The screenshot was saved as \"$WORK/app/$new\", but its window cannot be shown. No X display is set (DISPLAY is empty)."
        [ "$(cat "$WORK/aux/err")" = "$want" ] || fail "stderr says '$(cat "$WORK/aux/err")', expected '$want'"
        expect_jpeg_format "$WORK/app/$new" "${WIDTH}x$HEIGHT"
        djpeg -ppm "$WORK/app/$new" >"$WORK/aux/shot.ppm"
        [ "$(compare -metric AE "$WORK/aux/shot.ppm" "$WORK/aux/scene-jpeg.ppm" null: 2>&1)" = 0 ] ||
            fail "the picture is not libjpeg-turbo's JPEG of the scene"
    else
        [ "$(cat "$WORK/aux/err")" = "Kadrix: Cannot read the screen. $outcome" ] ||
            fail "stderr says '$(cat "$WORK/aux/err")', expected 'Kadrix: Cannot read the screen. $outcome'"
        [ "$(files_under "$WORK/app")" = "$before" ] ||
            fail "files changed: $(comm -3 <(echo "$before") <(files_under "$WORK/app") | tr '\n' ' ')"
    fi
done
kill -0 "$STANDIN_PID" 2>/dev/null || fail "the stand-in compositor ended during the runs: $(cat "$WORK/aux/standin.log")"
note "ok"
