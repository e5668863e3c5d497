#!/bin/bash
# "screenshots" beside the program is a plain file, so the picture cannot be saved: one modal
# box (X window named Kadrix, WM_CLASS Kadrix, with a red stop sign) says so and holds the
# program until it is dismissed, by each of the ways the box takes in turn; then the main
# window shows and closes itself, the exit code is 1, and no JPEG is written anywhere. The
# box's text is on stderr as well, once and word for word, before the box waits: whoever
# started the program from a terminal learns there why nothing was saved. The last round
# has a stale window manager check on the root.
# Usage: failure.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_display
echo "not a folder" >"$WORK/app/screenshots"

# The one line on stderr: the file's name holds the time of the run.
expect_reason_on_stderr() {
    local name want
    name=$(sed -n 's|^Kadrix: Cannot create file ".*/screenshots/\(.*\)"\. .*|\1|p' "$WORK/aux/err")
    want="Kadrix: Cannot create file \"$WORK/app/screenshots/$name\". Not a directory."
    [ -n "$name" ] && [ "$(cat "$WORK/aux/err")" = "$want" ] ||
        fail "$1: stderr says '$(cat "$WORK/aux/err")', expected '$want' (<name> the picture's)"
}

box_shown() { watched | awk '$2 == "expose" && $4 == "class=Kadrix" { found = 1 } END { exit !found }'; }

for dismiss in Return Escape space click; do
    note "dismissed with $dismiss"
    if [ "$dismiss" = click ]; then
        # A window manager that has gone leaves its check window's id on the root. The
        # toolkit looks at that window; the error must not end the program.
        xprop -root -f _NET_SUPPORTING_WM_CHECK 32c -set _NET_SUPPORTING_WM_CHECK 2097136
    fi
    start_kadrix en_US.UTF-8
    wait_until 300 box_shown || fail "no box was shown: $(cat "$WORK/aux/err")"
    box=$(mapped_windows Kadrix)
    [ "$(echo "$box" | wc -l)" = 1 ] || fail "more than one box: $(echo "$box" | tr '\n' ' ')"
    xdotool search --name '^Kadrix$' | grep -qx "$((box))" || fail "xdotool finds no window named Kadrix"
    xprop -id "$box" WM_CLASS | grep -qF '= "Kadrix", "Kadrix"' || fail "the box's class is $(xprop -id "$box" WM_CLASS)"
    xwininfo -id "$box" | grep -q 'Map State: IsViewable' || fail "the box is not viewable"
    [ -z "$(mapped_windows TTfrmMain)" ] || fail "the main window showed while the box was up"
    kill -0 "$KADRIX_PID" 2>/dev/null || fail "the program did not wait for the box"
    expect_reason_on_stderr "while the box is up"
    wait_until 50 eval '[ "$(xdotool getwindowfocus)" = "$((box))" ]' ||
        fail "the box does not have input focus (window $(xdotool getwindowfocus) has)"

    # The stop sign: a red disc some 32 pixels across.
    import -window "$box" "$WORK/aux/box.png"
    red=$(convert "$WORK/aux/box.png" -fuzz 10% -fill black +opaque '#D32F2F' -fill white -opaque '#D32F2F' \
        -format '%[fx:round(mean*w*h)]' info:)
    [ "$red" -ge 300 ] || fail "the box shows $red stop-sign red pixels, too few for the sign"

    case $dismiss in
        click)
            # OK sits in the bottom right corner, 80x26 with 12 pixels' margin.
            read -r w h < <(xwininfo -id "$box" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
            xdotool mousemove --window "$box" $((w - 52)) $((h - 25)) click 1
            ;;
        *) xdotool key "$dismiss" ;;
    esac
    RUN_RC=0
    wait "$KADRIX_PID" || RUN_RC=$?
    [ "$RUN_RC" != 124 ] || fail "the program did not end within ${RUN_TIMEOUT}s after $dismiss"
    expect_exit_1
    expect_reason_on_stderr "after the run"
    expect_form_came_and_went
    [ "$(event_line -n destroy "$box")" -lt "$(event_line -n map "$FORM_ID")" ] ||
        fail "the box was still there when the main window showed"
done

[ "$(cat "$WORK/app/screenshots")" = "not a folder" ] || fail "the plain file \"screenshots\" was changed"
[ -z "$(find "$WORK" -name '*.jpg')" ] || fail "a JPEG was written: $(find "$WORK" -name '*.jpg')"
[ "$(files_under "$WORK/app" | tr '\n' ' ')" = "kadrix screenshots " ] ||
    fail "files beside the program changed: $(files_under "$WORK/app")"
note "ok"
