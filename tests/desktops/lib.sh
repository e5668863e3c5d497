# Shared by the desktop scripts (sourced, bash; it brings tools/lib.sh and tests/pictures.sh,
# and sets the traps that end what a script starts): a session of a cached Debian root in
# which a desktop runs as an ordinary user, the Linux archive unpacked in that user's home as
# a user would, and runs of its kadrix there.
#
#   desktop_session ROOT            a session (chroot_session) with the user's home and
#                                   runtime folder; everything running in it ends with it
#   as_user COMMAND...              COMMAND inside, as the user, in the desktop's environment
#                                   (DESKTOP_ENV: WAYLAND_DISPLAY=..., DISPLAY=..., ...)
#   start_desktop LOG COMMAND...    COMMAND in the background as the user (DESKTOP_PID),
#                                   its output in LOG
#   wait_for_wayland NAME           the Wayland socket the desktop made; into DESKTOP_ENV
#   wait_for_x NAME FILE            the X display named in FILE (inside) answers; into DESKTOP_ENV
#   unpack_archive ARCHIVE          tar -x into ~/Applications as the user; APP is kadrix's path
#   unpack_archive_odd              the same once more into ~/ODD_FOLDER, a name that each
#                                   command the set-up writes must quote; ODD_APP
#   run_traced_kadrix AUX           one run with WAYLAND_DEBUG=1: exit code 0, nothing said but
#                                   the trace (AUX/trace), one picture, named by the clock,
#                                   copied to AUX/picture.jpg; its seconds in RUN_SECONDS
#   trace_route AUX                 the copy that the trace shows: ext-image-copy-capture,
#                                   wlr-screencopy, both or none
#   trace_offers AUX INTERFACE      the compositor announced the global INTERFACE
#   read_output NAME FILE           output NAME's pixels as the root's grim reads them
#   setup_files                     the set-up command's files in the user's home, with
#                                   their sizes and times
#   output_scenes OUTPUTS           a scene for each output ("NAME WxH X Y", joined by ","),
#                                   in AUX and the root's /tmp; sets entries and primary
#   start_labwc [N]                 headless labwc with XWayland and N outputs (default 1),
#                                   a background for each output of `entries` ("NAME ..."
#                                   each, its scene in the root's /tmp/scene-NAME.png)
#
# The user is nobody (65534), as compositors such as sway refuse root; its home is
# /home/desktop and its runtime folder /run/user/65534, both fresh in each session. A script
# may name another user of its root instead (DESKTOP_UID, DESKTOP_HOME and DESKTOP_RUN set
# after sourcing, before desktop_session).

source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../pictures.sh"
cleanup_traps

DESKTOP_UID=65534
DESKTOP_HOME=/home/desktop
DESKTOP_RUN=/run/user/$DESKTOP_UID
# Seconds one run of kadrix may take before it counts as hanging.
DESKTOP_RUN_TIMEOUT=60

desktop_session() {
    chroot_session "$1"
    # Pushed after chroot_session's own: runs before the unmounting.
    cleanup_push end_session_processes
    DESKTOP_ENV=()
    DESKTOP_PID=""
    mkdir -p "$KX_ROOT$DESKTOP_HOME" "$KX_ROOT$DESKTOP_RUN"
    chmod 0700 "$KX_ROOT$DESKTOP_HOME" "$KX_ROOT$DESKTOP_RUN"
    chown "$DESKTOP_UID:$DESKTOP_UID" "$KX_ROOT$DESKTOP_HOME" "$KX_ROOT$DESKTOP_RUN"
    # XWayland's socket folder, made as the system makes it: a user's server would make it
    # its own, which XWayland takes for a sign of trouble.
    mkdir -m 1777 "$KX_ROOT/tmp/.X11-unix"
}

# Every process whose root is the session's: the desktop and whatever it started in turn
# (XWayland, backgrounds, helpers, buses, what a bus activated), however detached. TERM, a
# bounded wait, KILL, and a bounded wait for the killed to go before the root is unmounted.
session_processes() {
    local link
    for link in /proc/[0-9]*/root; do
        [ "$(readlink "$link" 2>/dev/null)" = "$KX_ROOT" ] && link=${link#/proc/} && echo "${link%/root}"
    done
    return 0
}
end_session_processes() {
    local pids
    pids=$(session_processes)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086,SC2046 # one word a process
    kill $pids 2>/dev/null
    # shellcheck disable=SC2046
    wait_until 50 eval '[ -z "$(session_processes)" ]' || {
        kill -9 $(session_processes) 2>/dev/null
        wait_until 50 eval '[ -z "$(session_processes)" ]' || true
    }
    [ -z "$DESKTOP_PID" ] || wait "$DESKTOP_PID" 2>/dev/null
    DESKTOP_PID=""
}

# The command line that runs COMMAND as the user, into USER_COMMAND.
_user_command() {
    USER_COMMAND=(chroot --userspec="$DESKTOP_UID:$DESKTOP_UID" "$KX_ROOT" /usr/bin/env -i
        PATH=/usr/local/bin:/usr/bin:/bin HOME="$DESKTOP_HOME" XDG_RUNTIME_DIR="$DESKTOP_RUN"
        LANG=C ${TZ:+"TZ=$TZ"} "${DESKTOP_ENV[@]}" "$@")
}
as_user() {
    _user_command "$@"
    "${USER_COMMAND[@]}"
}

# Started as a plain command, not through a function, which would run in a shell of its
# own: chroot and env exec, so DESKTOP_PID is the desktop itself.
start_desktop() {
    DESKTOP_LOG=$1
    shift
    _user_command "$@"
    "${USER_COMMAND[@]}" </dev/null >"$DESKTOP_LOG" 2>&1 &
    DESKTOP_PID=$!
}

desktop_alive() { kill -0 "$DESKTOP_PID" 2>/dev/null; }

# The socket the desktop made in its runtime folder (not the lock beside it).
_desktop_socket() {
    local socket
    for socket in "$KX_ROOT$DESKTOP_RUN"/wayland-*; do
        [ -S "$socket" ] && basename "$socket" && return 0
    done
    return 1
}
wait_for_wayland() {
    wait_until 300 eval '_desktop_socket >/dev/null || ! desktop_alive' && desktop_alive ||
        fail "$1 made no Wayland socket: $(tail -n 20 "$DESKTOP_LOG")"
    DESKTOP_ENV+=("WAYLAND_DISPLAY=$(_desktop_socket)")
}

# The display is asked from the host by an X client of the user's own uid (the server
# admits only its user), over the server's abstract socket. Asking also starts an XWayland
# that is started on a client's first connection, so that no run below pays for its start.
wait_for_x() {
    local name=$1 file=$KX_ROOT$2 display
    wait_until 300 eval 'test -s "$file" || ! desktop_alive' && desktop_alive ||
        fail "$name did not tell its X display: $(tail -n 20 "$DESKTOP_LOG")"
    display=$(cat "$file")
    wait_until 300 eval 'setpriv --reuid=$DESKTOP_UID --regid=$DESKTOP_UID --clear-groups env -i DISPLAY=$display \
        timeout 5 xdpyinfo >/dev/null 2>&1' || fail "X display $display of $name does not answer: $(tail -n 20 "$DESKTOP_LOG")"
    DESKTOP_ENV+=("DISPLAY=$display")
}

unpack_archive() {
    cp "$1" "$KX_ROOT/tmp/kadrix.tar.gz"
    chmod a+r "$KX_ROOT/tmp/kadrix.tar.gz"
    as_user sh -c 'mkdir -p ~/Applications && tar -xzf /tmp/kadrix.tar.gz -C ~/Applications'
    APP=$DESKTOP_HOME/Applications/kadrix/kadrix
    [ -x "$KX_ROOT$APP" ] || fail "the archive holds no kadrix/kadrix"
}

# A folder name that every command the set-up writes must quote for its reader: a space,
# both quotes, "$", a backslash, sway's command separators ";" and ",", non-ASCII.
ODD_FOLDER="My Apps/it's \$HOME; a \\ \"q\", ü"
# The archive unpacked once more as the user (after unpack_archive), into ~/ODD_FOLDER;
# ODD_APP is that copy's kadrix.
unpack_archive_odd() {
    ODD_APP=$DESKTOP_HOME/$ODD_FOLDER/kadrix/kadrix
    as_user DIR="${ODD_APP%/kadrix/kadrix}" sh -c 'mkdir -p "$DIR" && tar -xzf /tmp/kadrix.tar.gz -C "$DIR"'
    [ -x "$KX_ROOT$ODD_APP" ] || fail "the archive holds no kadrix/kadrix under ~/$ODD_FOLDER"
}

run_traced_kadrix() {
    local aux=$1 from to start end rc=0 said pictures one="" trace
    from=$(date +%s)
    start=$(date +%s.%N)
    rm -f "$KX_ROOT"/tmp/ld.*
    as_user WAYLAND_DEBUG=1 LD_DEBUG=files LD_DEBUG_OUTPUT=/tmp/ld timeout -k 5 "$DESKTOP_RUN_TIMEOUT" "$APP" \
        </dev/null >"$aux/out" 2>"$aux/trace" || rc=$?
    end=$(date +%s.%N)
    to=$(date +%s)
    RUN_SECONDS=$(seconds_between "$start" "$end" 2)
    # The trace's lines start with their time stamp, "[1234.567]"; anything else was said.
    said=$(grep -v '^\[' "$aux/trace" || true)
    one_new_file "$KX_ROOT${APP%/kadrix}/screenshots" && one=1
    pictures=$NEW_FILES
    [ "$rc" != 124 ] ||
        fail "kadrix did not end within ${DESKTOP_RUN_TIMEOUT}s; screenshots holds: ${pictures:-nothing}; ${said:-nothing said}"
    [ "$rc" = 0 ] || fail "kadrix ended with $rc: ${said:-nothing said}"
    [ -z "$said" ] && [ ! -s "$aux/out" ] || fail "kadrix said: $said $(cat "$aux/out")"
    [ -n "$one" ] || fail "expected one picture, found: ${pictures:-none}"
    # The window on Wayland loads nothing at run time either (no libdecor plugin, no
    # cursor theme library): what the loader mapped for kadrix is the C library's.
    trace=$(grep -lF "$APP" "$KX_ROOT"/tmp/ld.* | head -n 1) || fail "the loader left no trace of kadrix"
    ! grep -q 'dynamically loaded by' "$trace" || fail "libraries were loaded at run time: $(grep 'dynamically loaded by' "$trace")"
    expect_name "$pictures" "$from" "$to" linux C "$KX_ROOT${APP%/kadrix}/screenshots"
    cp "$KX_ROOT${APP%/kadrix}/screenshots/$pictures" "$aux/picture.jpg"
}

# The copy requested of the compositor, by the requests in the trace (" -> interface@id.request(").
trace_route() {
    local ext=0 wlr=0
    grep -qE ' -> ext_image_copy_capture_manager_v1[@#][0-9]+\.create_session\(' "$1/trace" && ext=1
    grep -qE ' -> zwlr_screencopy_manager_v1[@#][0-9]+\.capture_output(_region)?\(' "$1/trace" && wlr=1
    case $ext$wlr in
        10) echo ext-image-copy-capture ;;
        01) echo wlr-screencopy ;;
        11) echo both ;;
        *) echo none ;;
    esac
}

# True when the compositor announced the global INTERFACE, by the trace's registry events.
trace_offers() { grep -qE " wl_registry[@#][0-9]+\.global\([0-9]+, \"$2\", [0-9]+\)" "$1/trace"; }

# The files the archive's set-up command (install-desktop-entry.sh) writes in the user's home:
# the menu entry, the icons and its own state, each with its size and time, so that a run
# that rewrites one shows.
setup_files() {
    (cd "$KX_ROOT$DESKTOP_HOME" && find .local/share/applications .local/share/icons .local/state/kadrix -printf '%p %s %T@\n' 2>/dev/null |
        LC_ALL=C sort)
}

# Asks the X display that the desktop wrote into FILE (inside the root) without connecting
# to it: a desktop that starts XWayland on a client's first connection keeps it unstarted.
note_x_display() {
    local name=$1 file=$KX_ROOT$2
    wait_until 300 eval 'test -s "$file" || ! desktop_alive' && desktop_alive ||
        fail "$name did not tell its X display: $(tail -n 20 "$DESKTOP_LOG")"
    DESKTOP_ENV+=("DISPLAY=$(cat "$file")")
}

# True while an X server runs in the session (XWayland, started by the desktop).
x_server_runs() {
    local pid
    for pid in $(session_processes); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != Xwayland ] || return 0
    done
    return 1
}

# The main window in the trace of AUX: an xdg_toplevel captioned "Kadrix", configured by the
# compositor and destroyed by kadrix before the first activation's time limit (5 s,
# vcl/screen/TimeLimits.h) would have closed it: its activation closed it. Prints the
# seconds it showed; fails with the reason.
trace_window() {
    local id shown gone
    id=$(sed -n 's/^\[ *[0-9.]*\]  -> xdg_toplevel[@#]\([0-9]*\)\.set_title("Kadrix")$/\1/p' "$1/trace" | head -n 1)
    [ -n "$id" ] || { echo "no xdg_toplevel captioned Kadrix in the trace"; return 1; }
    grep -qE "^\[ *[0-9.]+\] xdg_toplevel[@#]$id\.configure\(" "$1/trace" ||
        { echo "the compositor never configured xdg_toplevel@$id"; return 1; }
    shown=$(sed -n "s/^\[ *\([0-9.]*\)\]  -> xdg_toplevel[@#]$id\.set_title(\"Kadrix\")$/\1/p" "$1/trace" | head -n 1)
    gone=$(sed -n "s/^\[ *\([0-9.]*\)\]  -> xdg_toplevel[@#]$id\.destroy()$/\1/p" "$1/trace" | head -n 1)
    [ -n "$gone" ] || { echo "kadrix never destroyed xdg_toplevel@$id"; return 1; }
    # The trace's times are milliseconds.
    awk -v a="$shown" -v b="$gone" 'BEGIN { s = (b - a) / 1000; printf "%.3f\n", s; exit !(s < 5) }' ||
        { echo "xdg_toplevel@$id showed for 5 s or more: closed by the time limit, not by an activation"; return 1; }
}

# Output NAME's pixels as the root's grim reads them, into FILE (PPM).
read_output() { as_user grim -t ppm -o "$1" /tmp/output.ppm && cp "$KX_ROOT/tmp/output.ppm" "$2"; }

# Headless labwc with XWayland and N outputs (default 1, which another tool may add to); its
# autostart tells the X display and starts a background for each output of `entries`. With
# `lazy`, XWayland is left unstarted (labwc starts it on an X client's first connection).
start_labwc() {
    local entry name
    mkdir -p "$KX_ROOT$DESKTOP_HOME/.config/labwc"
    {
        echo "echo \"\$DISPLAY\" >$DESKTOP_HOME/display"
        for entry in "${entries[@]}"; do
            read -r name _ <<<"$entry"
            echo "swaybg -o $name -i /tmp/scene-$name.png -m fill >/dev/null 2>&1 &"
        done
    } >"$KX_ROOT$DESKTOP_HOME/.config/labwc/autostart"
    chown -R "$DESKTOP_UID:$DESKTOP_UID" "$KX_ROOT$DESKTOP_HOME/.config"
    start_desktop "$AUX/labwc.log" env WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS="${1:-1}" \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman labwc
    wait_for_wayland labwc
    if [ "${2:-}" = lazy ]; then
        note_x_display labwc "$DESKTOP_HOME/display"
    else
        wait_for_x labwc "$DESKTOP_HOME/display"
    fi
}

# A scene for each of the outputs ("NAME WxH X Y" each, joined by ","), each further one
# mirrored, so that the wrong output's picture differs even where the sizes agree: in
# AUX/scene-NAME.png and, for the desktop's backgrounds, the root's /tmp/scene-NAME.png.
# Sets `entries` (one an output) and `primary` (the output at the layout's origin).
output_scenes() {
    local entry name mode x y k=0
    primary=""
    IFS=',' read -ra entries <<<"$1"
    for entry in "${entries[@]}"; do
        read -r name mode x y <<<"$entry"
        make_scene "${mode%x*}" "${mode#*x}" "$AUX/scene-$name.png"
        [ "$k" = 0 ] || mogrify -flop "$AUX/scene-$name.png"
        k=$((k + 1))
        cp "$AUX/scene-$name.png" "$KX_ROOT/tmp/scene-$name.png"
        chmod a+r "$KX_ROOT/tmp/scene-$name.png"
        [ "$x $y" != "0 0" ] || primary=$name
    done
    [ -n "$primary" ] || fail "the outputs '$1' have none at the origin"
}
