# Shared by the Wayland end-to-end scripts (sourced, bash): what tests/native.sh gives every
# native script, and headless compositors to run the program against, each with XWayland
# for the program's window and box. Arguments: KADRIX XWATCH WORK.
#
# A compositor runs as an unprivileged user (sway refuses root) in a session folder of its
# own, WORK/aux/session-N (HOME, config and log), with a fresh 0700 runtime folder. The
# program runs as that user too, as in the user's own session: XWayland would turn down
# root's MIT-SHM segments, which an X11 reader of the same user gets. The test's probes
# (grim, swaymsg, the window watcher, xdotool) run as root, which may open the user's
# sockets. Starting a compositor exports WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DISPLAY (its
# XWayland) for them all, SWAYSOCK too for sway, and starts the window watcher.
source "$(dirname "${BASH_SOURCE[0]}")/../native.sh"

COMPOSITOR_UID=65534
SESSIONS=0
COMPOSITOR_PID=""
SEATLESS=""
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
    RUN_AS=(setpriv --reuid="$COMPOSITOR_UID" --regid="$COMPOSITOR_UID" --clear-groups env HOME="$SESSION/home")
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
# XWayland. The display that sway gives the programs it starts is the XWayland one.
start_sway() {
    new_session
    cat >"$SESSION/sway.conf" <<EOF
# X windows keep the size they ask for: tiled, they would be resized as they show.
for_window [shell="xwayland"] floating enable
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
    wait_until 100 test -s "$SESSION/display" || fail "sway did not tell its XWayland display: $(tail -n 20 "$SESSION/log")"
    note "sway $WAYLAND_DISPLAY in $SESSION"
    open_xwayland "$(cat "$SESSION/display")"
}

# Headless weston with XWayland. weston has no screenshot protocol for clients. It writes
# the XWayland display it listens on to its log ("xserver listening on display :N") and
# starts that server on the first connection.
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
    SEATLESS=1
    note "weston $WAYLAND_DISPLAY in $SESSION"
    open_xwayland "$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$SESSION/log" | head -n 1)"
}

# Ends the current compositor and what it started (XWayland, the background, helpers) and
# the watcher on its XWayland.
stop_compositor() {
    [ -n "$COMPOSITOR_PID" ] || return 0
    kill "$COMPOSITOR_PID" 2>/dev/null || true
    wait_until 100 eval '! kill -0 "$COMPOSITOR_PID" 2>/dev/null' || fail "the compositor did not end"
    sweep_marked
    COMPOSITOR_PID="" SEATLESS=""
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

# The text of the box, window ID, as it shows on sway's output NAME (the X windows' places
# are the layout's logical ones; scale 1), read by OCR: the part right of the stop sign and
# above the button, three times enlarged. One line, blanks squeezed.
box_text() {
    local box=$1 output=$2 x y w h
    read_window_geometry "$box"
    x=$WIN_X y=$WIN_Y w=$WIN_W h=$WIN_H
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

# Headless weston has no seat, so it activates no window, as weston on a desktop does. While
# the program runs, this stands in for it: each main window that maps gets input focus.
focus_main_windows() {
    local id
    while kill -0 "$KADRIX_PID" 2>/dev/null; do
        for id in $(mapped_windows TTfrmMain); do
            [ -n "$(event_line focus "$id")" ] || xdotool windowfocus "$id" 2>/dev/null || true
        done
        sleep 0.1
    done
}

# The box's watcher lines: it was exposed, so on the screen.
box_shown() { watched | awk '$2 == "expose" && $4 == "class=Kadrix" { found = 1 } END { exit !found }'; }

# A run under LOCALE that cannot read the screen: one box, captioned Kadrix, of class
# Kadrix, holds the program and shows no main window until it is dismissed with Return;
# then the program exits with 0 and leaves no JPEG anywhere. With an OUTPUT of sway, the
# box must also say there "Cannot read the screen. <reason>.", or start with TEXT.
expect_box_and_no_picture() {
    local locale=$1 output=${2:-} want=${3:-Cannot read the screen.} box text
    start_kadrix "$locale"
    wait_until 300 eval 'box_shown || ! kill -0 "$KADRIX_PID" 2>/dev/null' && box_shown ||
        fail "no box was shown (the program $(kill -0 "$KADRIX_PID" 2>/dev/null && echo "still runs" || echo "has ended"); JPEGs: $(find "$WORK/app" -name '*.jpg' | tr '\n' ' ')): $(watched | tr '\n' ';') $(cat "$WORK/aux/err")"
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
        # The box is drawn a moment after it is first exposed.
        wait_until 50 eval 'text=$(box_text "$box" "$output"); [[ $text == "$want"* ]]' ||
            fail "the box says '$text', expected '$want <reason>.' (read by OCR)"
        [[ $text =~ [[:alpha:]].*\.$ ]] && [ "${#text}" -gt "$((${#want} + 3))" ] ||
            fail "the box says '$text': no reason after '$want' (read by OCR)"
        note "the box says: $text"
    fi

    # Asked of the X server itself: with a window manager about, the watcher may take a
    # client's leaving for the end of another's windows.
    xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable' ||
        fail "the box went before it was dismissed: $(watched | tr '\n' ';')"
    # Sent to the box itself, which needs no input focus (headless weston gives none). The
    # key's release finds the box gone, an error for xdotool; the program's end tells.
    xdotool key --window "$box" Return 2>/dev/null || true
    if [ -n "$SEATLESS" ]; then
        focus_main_windows &
        track $!
    fi
    RUN_RC=0
    wait "$KADRIX_PID" || RUN_RC=$?
    [ "$RUN_RC" != 124 ] || fail "the program did not end within ${RUN_TIMEOUT}s after Return"
    expect_exit_1
    [ -z "$(find "$WORK" -name '*.jpg')" ] || fail "a JPEG was written: $(find "$WORK" -name '*.jpg')"
    [ ! -d "$WORK/app/screenshots" ] || [ -z "$(ls -A "$WORK/app/screenshots")" ] ||
        fail "files in screenshots: $(ls -A "$WORK/app/screenshots")"
}
