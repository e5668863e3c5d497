# Shared by the Wayland end-to-end scripts (sourced, bash): what tests/native.sh gives every
# native script, and headless compositors to run the program against. Arguments: KADRIX
# XWATCH WORK.
#
# Where WAYLAND_DISPLAY names a compositor that shows windows, the program's window and box
# are that compositor's own (xdg-shell), and the program opens no X connection. They are
# followed through the program's Wayland trace (it runs with WAYLAND_DEBUG=1, trace.sh) and,
# on sway, through sway's own account of its views (swaymsg). sway's XWayland is there as in
# a user's session, with its DISPLAY: for the runs with DISPLAY alone, whose window and box
# are X windows on it (the window watcher, xdotool), and to show that the other runs map no
# X window. weston starts its XWayland only for a first X client, so there it stays unopened.
#
# A compositor runs as an unprivileged user (sway refuses root) in a session folder of its
# own, WORK/aux/session-N (HOME, config and log), with a fresh 0700 runtime folder. The
# program runs as that user too, as in the user's own session: XWayland would turn down
# root's MIT-SHM segments, which an X11 reader of the same user gets. The test's probes
# (grim, swaymsg, the window watcher, xdotool) run as root, which may open the user's
# sockets; wtype, which types as the user would, runs as the user. Starting a compositor
# exports WAYLAND_DISPLAY and XDG_RUNTIME_DIR for them all, DISPLAY (its XWayland) and
# SWAYSOCK too for sway, where it starts the window watcher and follows sway's views.
source "$(dirname "${BASH_SOURCE[0]}")/../native.sh"

COMPOSITOR_UID=65534
SESSIONS=0
COMPOSITOR_PID=""
# The program writes its screenshots beside itself.
chown -R "$COMPOSITOR_UID:$COMPOSITOR_UID" "$WORK/app"

# Runs a command as the compositor's user, in the session's clean environment.
as_compositor_user() {
    setpriv --reuid="$COMPOSITOR_UID" --regid="$COMPOSITOR_UID" --clear-groups \
        env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$SESSION/home" XDG_RUNTIME_DIR="$SESSION_RUN" \
        LANG=C.UTF-8 KADRIX_TEST_WORK="$WORK" "$@"
}

# A fresh session folder for the next compositor; its path goes to SESSION, its runtime
# folder's to SESSION_RUN. The runtime folder lies under /tmp: a socket's path must fit in
# 108 bytes (sun_path), and sway, handed a longer one for its IPC socket, crashes.
new_session() {
    SESSIONS=$((SESSIONS + 1))
    SESSION=$WORK/aux/session-$SESSIONS
    SESSION_RUN=$(make_outside_dir)
    mkdir -p "$SESSION/home"
    chmod 0700 "$SESSION_RUN" "$SESSION/home"
    chown -R "$COMPOSITOR_UID:$COMPOSITOR_UID" "$SESSION" "$SESSION_RUN"
    # The compositor's user reads the scenes under WORK/aux.
    chmod a+rx "$WORK" "$WORK/aux"
    RUN_AS=(setpriv --reuid="$COMPOSITOR_UID" --regid="$COMPOSITOR_UID" --clear-groups env HOME="$SESSION/home"
        WAYLAND_DEBUG=1)
}

# The Wayland socket the compositor made in its runtime folder (not the lock beside it).
wayland_socket() { wayland_socket_in "$SESSION_RUN"; }

# Waits for the compositor's Wayland socket and exports what a client needs to reach it.
wait_for_wayland() {
    local name=$1
    wait_until 150 eval 'wayland_socket >/dev/null' || {
        kill -0 "$COMPOSITOR_PID" 2>/dev/null || fail "$name ended at start: $(tail -n 20 "$SESSION/log")"
        fail "$name made no Wayland socket in 15 s: $(tail -n 20 "$SESSION/log")"
    }
    XDG_RUNTIME_DIR=$SESSION_RUN
    WAYLAND_DISPLAY=$(wayland_socket)
    # The probes' own, for runs of the program without WAYLAND_DISPLAY.
    WAYLAND_SOCKET_NAME=$WAYLAND_DISPLAY
    export XDG_RUNTIME_DIR WAYLAND_DISPLAY
}

# Opens the compositor's XWayland, display DISPLAY_NAME, to root (tools/lib.sh) and starts
# the watcher on it. Its window manager's connection keeps XWayland, and the access list,
# for the rest of the session.
open_xwayland() {
    local display=$1
    x_open_to_root "$COMPOSITOR_UID" "$display" 150 ||
        fail "XWayland $display did not let root in: $(tail -n 20 "$SESSION/log")"
    DISPLAY=$display
    export DISPLAY
    xdpyinfo >/dev/null 2>&1 || fail "XWayland $DISPLAY does not answer root"
    start_watcher
    note "XWayland $DISPLAY"
}

# Headless sway (pixman renderer, no input devices) with one output, HEADLESS-1, and
# XWayland. The display that sway gives the programs it starts is the XWayland one. sway's
# window events go to WORK/aux/views.log (view_events).
start_sway() {
    new_session
    cat >"$SESSION/sway.conf" <<EOF
# Windows keep the size they ask for: tiled, they would be resized as they show.
for_window [shell="xwayland"] floating enable
for_window [shell="xdg_shell"] floating enable
xwayland enable
exec sh -c 'echo "\$DISPLAY" >$SESSION/display'
EOF
    as_compositor_user WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$SESSION/sway.conf" </dev/null >"$SESSION/log" 2>&1 &
    COMPOSITOR_PID=$!
    track "$COMPOSITOR_PID"
    wait_for_wayland sway
    wait_until 100 eval 'SWAYSOCK=$(ls "$SESSION_RUN"/sway-ipc.*.sock 2>/dev/null)' ||
        fail "sway made no IPC socket: $(tail -n 20 "$SESSION/log")"
    export SWAYSOCK
    # One event a line. Subscribed to ticks too, sway sends one at once: the subscription
    # holds from then on.
    swaymsg -r -t subscribe -m '["window", "tick"]' </dev/null >"$WORK/aux/views.log" 2>&1 &
    track $!
    wait_until 100 grep -q '"first": true' "$WORK/aux/views.log" ||
        fail "sway's window events cannot be followed: $(cat "$WORK/aux/views.log")"
    VIEWS_FROM=1
    wait_until 100 test -s "$SESSION/display" || fail "sway did not tell its XWayland display: $(tail -n 20 "$SESSION/log")"
    note "sway $WAYLAND_DISPLAY in $SESSION"
    open_xwayland "$(cat "$SESSION/display")"
}

# Headless weston with XWayland. weston has no screenshot protocol for clients, and no seat:
# nothing activates a window, and no key or click reaches one. It writes the XWayland
# display it listens on to its log ("xserver listening on display :N"), which goes to
# DISPLAY as weston gives it to its clients, and starts that server only on the first
# connection to it ("Spawned Xwayland server"); the test leaves it unopened.
start_weston() {
    local size=${1:-1920x1080}
    new_session
    as_compositor_user weston --backend=headless-backend.so --width="${size%x*}" --height="${size#*x}" \
        --xwayland --idle-time=0 --socket=wayland-kadrix --log="$SESSION/log" </dev/null >"$SESSION/out" 2>&1 &
    COMPOSITOR_PID=$!
    track "$COMPOSITOR_PID"
    wait_for_wayland weston
    wait_until 100 grep -q 'xserver listening on display' "$SESSION/log" ||
        fail "weston did not tell its XWayland display: $(tail -n 20 "$SESSION/log")"
    DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$SESSION/log" | head -n 1)
    export DISPLAY
    note "weston $WAYLAND_DISPLAY in $SESSION, its XWayland $DISPLAY not started"
}

# True while weston's log says it has not started its XWayland.
xwayland_unstarted() { ! grep -q 'Spawned Xwayland server' "$SESSION/log"; }

# Ends the current compositor and what it started (XWayland, the background, helpers), the
# watcher on its XWayland and what follows sway's events.
stop_compositor() {
    [ -n "$COMPOSITOR_PID" ] || return 0
    kill "$COMPOSITOR_PID" 2>/dev/null || true
    wait_until 100 eval '! kill -0 "$COMPOSITOR_PID" 2>/dev/null' || fail "the compositor did not end"
    sweep_marked
    COMPOSITOR_PID=""
    unset WAYLAND_DISPLAY DISPLAY SWAYSOCK
}

# Sets up a sway output: NAME MODE (WxH, pixels) X Y (logical position) SCALE SCENE, the
# scene shown stretched over the output (a picture of MODE's size shows pixel for pixel).
# Outputs past HEADLESS-1 are made first, in order of their numbers.
sway_output() {
    local name=$1 mode=$2 x=$3 y=$4 scale=$5 scene=$6
    while ! swaymsg -t get_outputs -p | grep -q "^Output $name "; do
        [ "$(swaymsg -t get_outputs -p | grep -c '^Output ')" -lt 8 ] || fail "sway made no output $name"
        swaymsg create_output >/dev/null || fail "sway made no new output"
    done
    # "--": a negative position would read as an option.
    swaymsg -- output "$name" resolution "$mode" position "$x" "$y" scale "$scale" bg "$scene" stretch >/dev/null ||
        fail "sway refused output $name $mode at $x,$y scale $scale"
}

# The outputs as sway reports them, "NAME WxH+X+Y/SCALE" with the mode's pixels and the
# logical position, joined by ";" in sway's order.
sway_layout() {
    swaymsg -t get_outputs -p | awk '
        /^Output / { name = $2 }
        /Current mode:/ { mode = $3 }
        /Position:/ { split($2, p, ","); pos = "+" p[1] "+" p[2] }
        /Scale factor:/ { printf "%s%s %s%s/%g", (n++ ? ";" : ""), name, mode, pos, $3 }
        END { print "" }'
}

# Reads output NAME as the compositor holds it, pixel for pixel, into FILE (PPM).
read_output() { WAYLAND_DISPLAY=$WAYLAND_SOCKET_NAME grim -t ppm -o "$1" "$2" 2>/dev/null; }

# The text of the box whose client area is W x H at X,Y of the layout, as it shows on sway's
# output NAME (at the layout's origin, scale 1), read by OCR: the part right of the stop
# sign and above the button, three times enlarged. One line, blanks squeezed.
box_text() {
    local x=$1 y=$2 w=$3 h=$4 output=$5
    read_output "$output" "$WORK/aux/box-output.ppm" || fail "output $output cannot be read"
    # The box's layout at 96 dpi: 12 pixels' margin, a 32-pixel sign, an OK button 26 high.
    convert "$WORK/aux/box-output.ppm" -crop "$((w - 52))x$((h - 44))+$((x + 52))+$((y + 4))" +repage \
        -colorspace Gray -scale 300% "$WORK/aux/box-text.png"
    tesseract "$WORK/aux/box-text.png" - --psm 6 2>/dev/null | tr '\n' ' ' | sed -E 's/ +/ /g; s/^ //; s/ $//'
}

# Waits until output NAME shows SCENE exactly (the background is drawn a moment after the
# output is set up).
wait_for_output() {
    local name=$1 scene=$2
    wait_until 150 eval 'read_output "$name" "$WORK/aux/now.ppm" &&
        [ "$(compare -metric AE "$scene" "$WORK/aux/now.ppm" null: 2>&1)" = 0 ]' ||
        fail "output $name does not show $(basename "$scene")"
}

# sway's window events since the run began, one a line: "CHANGE ID APP_ID WxH NAME", WxH
# the size of the window's own surface (its geometry), APP_ID None for an X window. A line
# still being written is left for later.
view_events() {
    tail -n "+$VIEWS_FROM" "$WORK/aux/views.log" | python3 -c '
import json, sys
for line in sys.stdin:
    if not line.endswith("\n"):
        break
    event = json.loads(line)
    view = event.get("container")
    if view:
        size = view["geometry"]
        print(event["change"], view["id"], view["app_id"], "%dx%d" % (size["width"], size["height"]), view["name"])
'
}

# True once sway has seen a view of the program's (application id kadrix) close.
program_view_closed() { view_events | awk '$1 == "close" && $3 == "kadrix" { found = 1 } END { exit !found }'; }

# The windows sway shows now, one a line: "APP_ID SHELL FOCUSED X Y W H NAME", FOCUSED true
# or false, X Y W H the client area in the layout.
sway_views() {
    swaymsg -r -t get_tree | python3 -c '
import json, sys
def views(node):
    if "shell" in node:
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)
for view in views(json.load(sys.stdin)):
    outer, inner = view["rect"], view["window_rect"]
    print(view["app_id"], view["shell"], str(view["focused"]).lower(), outer["x"] + inner["x"], outer["y"] + inner["y"],
          inner["width"], inner["height"], view["name"])
'
}

# XWayland mapped no window during the run.
expect_no_x_window() {
    [ -z "$(watched | awk '$2 == "map"')" ] || fail "a window was mapped on XWayland: $(watched | tr '\n' ';')"
}

# The main window came and went as a window of sway's own (FORM_CHECK): the program made
# one xdg toplevel, captioned Kadrix, which it showed and, once sway had activated it,
# destroyed, sooner than its wait for the activation would have closed it (5 s from its
# showing, TimeLimits::FirstActivation): so on the activation. sway saw one view of the
# program's (application id kadrix) made, focused with a client area of 322x103 (the
# form's, at the default 96 dpi) and captioned Kadrix, then closed, in that order; XWayland
# mapped no window.
expect_native_form_came_and_went() {
    local tops shown activated destroyed title events ids at line e
    tops=$(trace_toplevels "$WORK/aux/err")
    [ "$(echo "$tops" | grep -c .)" = 1 ] ||
        fail "the program made $(echo "$tops" | grep -c .) toplevels, not one: $(echo "$tops" | tr '\n' ';')"
    read -r shown activated destroyed title <<<"$tops"
    [ "$title" = title=Kadrix ] || fail "the main window is not captioned Kadrix: $tops"
    [ "$shown" != shown=- ] && [ "$activated" != activated=- ] && [ "$destroyed" != destroyed=- ] ||
        fail "the main window was not shown, activated and destroyed: $tops"
    [ "${destroyed#*=}" -ge "${activated#*=}" ] && [ "${destroyed#*=}" -lt 5000 ] ||
        fail "the main window did not close on its activation: $tops"
    # The program has ended; sway's last events may take a moment to come.
    wait_until 50 program_view_closed ||
        fail "sway did not see the main window close: $(view_events | tr '\n' ';')"
    events=$(view_events | awk '$3 == "kadrix"')
    ids=$(echo "$events" | awk 'NF { print $2 }' | sort -u)
    [ "$(echo "$ids" | grep -c .)" = 1 ] ||
        fail "sway saw $(echo "$ids" | grep -c .) views of the program's, not one: $(view_events | tr '\n' ';')"
    at=0
    for e in new focus close; do
        line=$(echo "$events" | awk -v e="$e" '$1 == e { print NR; exit }')
        [ -n "$line" ] || fail "sway saw no $e of the main window: $(echo "$events" | tr '\n' ';')"
        [ "$line" -gt "$at" ] || fail "the main window's $e came too early: $(echo "$events" | tr '\n' ';')"
        at=$line
    done
    line=$(echo "$events" | awk '$1 == "focus" { print; exit }')
    [[ $line == *" 322x103 Kadrix" ]] || fail "the main window had the focus as '$line', not 322x103 and captioned Kadrix"
    expect_no_x_window
    note "main window: $tops; sway: $(echo "$events" | awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $1 }')"
}

# The toplevels in the run's trace that were shown and are still there.
standing_toplevels() { trace_toplevels "$WORK/aux/err" | grep '^shown=[0-9].* destroyed=- ' || true; }

# The box of a failing run that start_kadrix started, as a window of the compositor's own:
# waited for, it must be the one toplevel the program made, captioned Kadrix, shown and
# still there, with the program waiting for it and no JPEG anywhere; the program's own words
# on stderr, the box's text that it writes before the box waits, must be "Kadrix: " and
# start with TEXT. They go to BOX_SAID.
expect_native_box() {
    local want=$1 tops
    wait_until 300 eval '[ -n "$(standing_toplevels)" ] || ! kill -0 "$KADRIX_PID" 2>/dev/null' &&
        [ -n "$(standing_toplevels)" ] ||
        fail "no box was shown (the program $(kill -0 "$KADRIX_PID" 2>/dev/null && echo "still runs" || echo "has ended");" \
            "toplevels: $(trace_toplevels "$WORK/aux/err" | tr '\n' ';')): $(own_words "$WORK/aux/err")"
    tops=$(trace_toplevels "$WORK/aux/err")
    [ "$(echo "$tops" | grep -c .)" = 1 ] || fail "more than one toplevel while the box is up: $(echo "$tops" | tr '\n' ';')"
    [[ $tops == *" title=Kadrix" ]] || fail "the box is not captioned Kadrix: $tops"
    kill -0 "$KADRIX_PID" 2>/dev/null || fail "the program did not wait for the box"
    [ -z "$(find "$WORK" -name '*.jpg')" ] || fail "a JPEG was written: $(find "$WORK" -name '*.jpg')"
    BOX_SAID=$(own_words "$WORK/aux/err")
    [[ $BOX_SAID == "Kadrix: $want"* ]] || fail "stderr says '$BOX_SAID', expected 'Kadrix: $want...'"
    note "box: $tops"
}

# Presses KEY (a key's XKB name) on sway as its user would, through a virtual keyboard
# (wtype). This sway has no keyboard of its own: the program binds one only once sway tells
# it of one, and a key that wtype pressed on the keyboard it had just made reached the
# program only as held when the keyboard entered its window, which no toolkit takes for a
# press. So one wtype holds a keyboard on the seat until the program's has entered its
# window (its trace says so), and another presses the key.
sway_key() {
    local holder
    as_compositor_user WAYLAND_DISPLAY="$WAYLAND_SOCKET_NAME" wtype -s 600000 </dev/null >"$WORK/aux/wtype.log" 2>&1 &
    holder=$!
    track "$holder"
    wait_until 100 keyboard_entered "$WORK/aux/err" ||
        fail "the program's keyboard did not enter its window: $(cat "$WORK/aux/wtype.log")"
    as_compositor_user WAYLAND_DISPLAY="$WAYLAND_SOCKET_NAME" wtype -k "$1" </dev/null || fail "wtype did not press $1"
    stop_process "$holder"
}

# The X box's watcher lines: it was exposed, so on the screen.
box_shown() { watched | awk '$2 == "expose" && $4 == "class=Kadrix" { found = 1 } END { exit !found }'; }

# A run under LOCALE, with DISPLAY alone, that cannot read the screen: one box, an X window
# captioned Kadrix, of class Kadrix, holds the program and shows no main window until it is
# dismissed with Return; then the program exits with 1 and leaves no JPEG anywhere. With an
# OUTPUT of sway, the box must also say there "Cannot read the screen. <reason>.", or start
# with TEXT.
expect_box_and_no_picture() {
    local locale=$1 output=${2:-} want=${3:-Cannot read the screen.} box text
    start_kadrix "$locale"
    wait_until 300 eval 'box_shown || ! kill -0 "$KADRIX_PID" 2>/dev/null' && box_shown ||
        fail "no box was shown (the program $(kill -0 "$KADRIX_PID" 2>/dev/null && echo "still runs" || echo "has ended"); JPEGs: $(find "$WORK/app" -name '*.jpg' | tr '\n' ' ')): $(watched | tr '\n' ';') $(own_words "$WORK/aux/err")"
    box=$(mapped_windows Kadrix)
    [ "$(echo "$box" | wc -l)" = 1 ] || fail "more than one box: $(echo "$box" | tr '\n' ' ')"
    note "box $box: $(watched | grep -F " $box " | awk '{ printf "%s%s %s ms", (NR > 1 ? ", " : ""), $2, $1 }')"
    xdotool search --name '^Kadrix$' | grep -qx "$((box))" || fail "xdotool finds no window named Kadrix"
    xprop -id "$box" WM_CLASS | grep -qF '= "Kadrix", "Kadrix"' || fail "the box's class is $(xprop -id "$box" WM_CLASS)"
    xwininfo -id "$box" | grep -q 'Map State: IsViewable' || fail "the box is not viewable"
    [ -z "$(mapped_windows TTfrmMain)" ] || fail "the main window showed while the box was up"
    kill -0 "$KADRIX_PID" 2>/dev/null || fail "the program did not wait for the box"
    [ -z "$(find "$WORK" -name '*.jpg')" ] || fail "a JPEG was written: $(find "$WORK" -name '*.jpg')"
    if [ -n "$output" ]; then
        read_window_geometry "$box"
        # The box is drawn a moment after it is first exposed.
        wait_until 50 eval 'text=$(box_text "$WIN_X" "$WIN_Y" "$WIN_W" "$WIN_H" "$output"); [[ $text == "$want"* ]]' ||
            fail "the box says '$text', expected '$want <reason>.' (read by OCR)"
        [[ $text =~ [[:alpha:]].*\.$ ]] && [ "${#text}" -gt "$((${#want} + 3))" ] ||
            fail "the box says '$text': no reason after '$want' (read by OCR)"
        note "the box says: $text"
    fi

    # Asked of the X server itself: with a window manager about, the watcher may take a
    # client's leaving for the end of another's windows.
    xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable' ||
        fail "the box went before it was dismissed: $(watched | tr '\n' ';')"
    # Sent to the box itself, which needs no input focus. The key's release finds the box
    # gone, an error for xdotool; the program's end tells.
    xdotool key --window "$box" Return 2>/dev/null || true
    RUN_RC=0
    wait "$KADRIX_PID" || RUN_RC=$?
    [ "$RUN_RC" != 124 ] || fail "the program did not end within ${RUN_TIMEOUT}s after Return"
    expect_exit_1
    [ -z "$(find "$WORK" -name '*.jpg')" ] || fail "a JPEG was written: $(find "$WORK" -name '*.jpg')"
    [ ! -d "$WORK/app/screenshots" ] || [ -z "$(ls -A "$WORK/app/screenshots")" ] ||
        fail "files in screenshots: $(ls -A "$WORK/app/screenshots")"
}
