#!/bin/bash
# The main window closes itself when it gets input focus, and it asks for the focus itself,
# taking it from another window that has it: with no window manager and under twm (no EWMH)
# with SetInputFocus, under openbox (EWMH) with a _NET_ACTIVE_WINDOW request that openbox
# grants. Openbox is told not to focus new windows by itself, so that only the request
# can give the window its focus.
# Usage: activation.sh KADRIX XWATCH WORK none|twm|openbox
source "$(dirname "$0")/lib.sh"
WM=$1

start_display
case $WM in
    none) ;;
    twm)
        # Without RandomPlacement twm waits for the user to place each new window; without
        # fonts the server has it ends at once ("variable" is not among Xvfb's).
        printf '%s\n' RandomPlacement 'TitleFont "fixed"' 'ResizeFont "fixed"' 'MenuFont "fixed"' \
            'IconFont "fixed"' 'IconManagerFont "fixed"' >"$WORK/aux/twmrc"
        LC_ALL=C twm -f "$WORK/aux/twmrc" </dev/null >"$WORK/aux/wm.log" 2>&1 &
        WM_PID=$!
        track $!
        ;;
    openbox)
        cat >"$WORK/aux/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus>
    <focusNew>no</focusNew>
    <followMouse>no</followMouse>
  </focus>
</openbox_config>
EOF
        openbox --config-file "$WORK/aux/rc.xml" </dev/null >"$WORK/aux/wm.log" 2>&1 &
        WM_PID=$!
        track $!
        wait_until 150 eval 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
            fail "openbox gives no EWMH check window: $(cat "$WORK/aux/wm.log")"
        ;;
    *) fail "no window manager '$WM'" ;;
esac

# Another window, which has the focus when the program starts.
display -size 200x150 -title Other xc:gray </dev/null >"$WORK/aux/other.log" 2>&1 &
track $!
other_shown() {
    other=$(xdotool search --onlyvisible --name '^Other$' | head -n 1)
    [ -n "$other" ] || return 1
    # Under a window manager: once it has framed the window, it manages the screen.
    [ "$WM" = none ] || xwininfo -tree -id "$other" | grep 'Parent window id:' | grep -qv '(the root window)'
}
wait_until 150 other_shown || fail "the other window did not show$([ "$WM" = none ] || echo " in a $WM frame"): $(cat "$WORK/aux/wm.log")"
if [ "$WM" != openbox ] && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; then
    fail "an EWMH window manager runs"
fi
xdotool windowfocus --sync "$other"
[ "$(xdotool getwindowfocus)" = "$other" ] || fail "the other window does not have the focus"

run_kadrix en_US.UTF-8
expect_exit_0
expect_form_came_and_went
focus=$(event_line -n focus "$FORM_ID")
asked=$(event_line -n activate-request "$FORM_ID")
if [ "$WM" = openbox ]; then
    [ -n "$asked" ] && [ "$asked" -lt "$focus" ] || fail "the program did not ask openbox to activate its window"
    [[ $(event_line activate-request "$FORM_ID") == *" source=1 "* ]] || fail "the request is not marked as the application's"
else
    [ -z "$asked" ] || fail "the program asked for _NET_ACTIVE_WINDOW, which no window manager takes here"
    watched | awk -v w="$FORM_ID" -v f="$focus" '$2 == "set-focus" && $3 == w && / by=self / && NR < f { found = 1 } END { exit !found }' ||
        fail "the program did not set the focus on its window itself"
fi
[ -z "$(watched | awk '$4 == "class=Kadrix"')" ] || fail "a message box showed"
[ "$WM" = none ] || kill -0 "$WM_PID" 2>/dev/null || fail "$WM ended during the run: $(cat "$WORK/aux/wm.log")"
note "ok"
