#!/bin/bash
# The Linux archive on today's GNOME: GNOME Shell 48 of Debian 13 and 51 of unstable, each
# run headless (Wayland, XWayland) in the cached root of its release (tools/lib.sh) as an
# ordinary user, with two virtual monitors, the primary one away from the origin (1280x720
# at 1024,48, right of a 1024x768 one at 0,0), each showing a scene of its own (one
# background spanned across both). GNOME lets no client read the screen but through the
# desktop portal, which asks the user once for each program. Cases:
#   - granted: the permission granted to programs without an application id (the one they
#     all share); kadrix without its desktop entry saves one picture and shows its window
#     on Wayland itself (an xdg_toplevel captioned "Kadrix" that its activation closes),
#     first with DISPLAY set but before any X client ran: GNOME starts XWayland on an X
#     client's first connection, and kadrix's run must leave it unstarted; also when
#     started without an X display, as GNOME's settings daemon starts a key's command (the
#     primary then known from mutter's display configuration alone);
#   - refused: that permission refused; kadrix shows one box, a Wayland window captioned
#     "Kadrix" wholly on a monitor (mutter places it), writes no file and exits with 1 once
#     it is dismissed, with or without an X display, saying on stderr too that it was
#     refused earlier, with the command beside it that allows Kadrix;
#   - registered: kadrix's desktop entry installed (its install-desktop-entry.sh), the
#     permission granted to its application id while still refused to programs without
#     one: kadrix registers its id with the portal, and saves its picture;
#   - no answer: nothing known for its id and another program in focus: GNOME 48 asks and
#     nobody answers, GNOME 51 asks only for the program in focus; either way the portal
#     ends the call as refused, nothing is kept, and kadrix says in its box and on stderr
#     that GNOME puts the question only for the program in focus, with the command that
#     allows Kadrix; exit code 1, no file;
#   - the key: the archive's set-up command (install-desktop-entry.sh) run as the user runs
#     it, beside a custom shortcut of the user's own: without a terminal it sets the key and
#     no permission, and says how to allow; a key that the user's shortcut holds is refused;
#     in a terminal it asks, and the default answer allows nothing; --allow-screenshots
#     allows Kadrix's id alone; a second run changes nothing; the key, pressed through
#     mutter's remote desktop with gnome-settings-daemon's media keys running, gives the
#     picture; --remove takes out all it added and keeps the user's; "y" in a terminal
#     allows as the option does.
# A picture must be byte for byte `cjpeg -quality 90 -dct float` of the primary monitor's
# part of a picture of the whole desktop that the test takes through the portal itself (a
# picture that holds each monitor's scene pixel for pixel). The pictures are compared with
# the host's tools, not the release's.
# The shell's windows (kadrix's box among them) are listed by the test extension
# (io.github.kadrix.Test.Windows, tools/lib.sh). A box is dismissed by a click on its OK
# button through mutter's remote desktop interface (tests/desktops/mutter-input.py).
# Prints a line a case: release, GNOME Shell version, case, result, seconds of the run.
# With GNOME_COMPARE_ARCHIVE (another Linux archive, an earlier build), it also times the
# portal route of both, without an X display as a key's command starts, in turns
# (GNOME_COMPARE_ROUNDS each, 15 by default): from the start to the picture's file (its time
# of writing), printed as median and range, a figure, never a check.
# Usage: gnome.sh LINUX.tar.gz WORK
set -eu
ARCHIVE=$(realpath "$1")
WORK=$(realpath -m "$2")
REPO=$(cd "$(dirname "$0")/../.." && pwd)
source "$REPO/tests/desktops/lib.sh"
unset WAYLAND_DISPLAY DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS

RELEASES=${GNOME_RELEASES:-trixie sid}
# GNOME Shell and the portal; dconf, without which each program's settings stay its own;
# fonts for the box; Python's GObject for the remote input; util-linux's script, a terminal
# for the set-up's question (no longer in every root of unstable).
PACKAGES="gnome-shell xwayland xdg-desktop-portal xdg-desktop-portal-gnome dbus-daemon dbus-bin libglib2.0-bin
  dconf-gsettings-backend dconf-service fonts-dejavu-core fontconfig python3-gi bsdutils"
PRIMARY_SIZE=1280x720 PRIMARY_AT=1024+48
SECOND_SIZE=1024x768 SECOND_AT=0+0
DESKTOP_SIZE=2304x768
# The scaled cases' monitor: mutter offers it 1.5 and 2 (1280x800 and 960x600 layout units).
SCALED_SIZE=1920x1200
APP_ID=io.github.kadrix.Kadrix
BUS=unix:path=$DESKTOP_RUN/bus

rm -rf "$WORK"
mkdir -p "$WORK"

# The scenes, and the background that spans them: made once, with the host's tools.
make_scene "${PRIMARY_SIZE%x*}" "${PRIMARY_SIZE#*x}" "$WORK/primary.ppm"
make_scene "${SECOND_SIZE%x*}" "${SECOND_SIZE#*x}" "$WORK/second.ppm"
convert "$WORK/second.ppm" -negate "$WORK/second.ppm"
convert -size "$DESKTOP_SIZE" xc:gray50 "$WORK/second.ppm" -geometry "+$SECOND_AT" -composite \
    "$WORK/primary.ppm" -geometry "+$PRIMARY_AT" -composite -depth 8 "$WORK/desktop.png"

crop() { convert "$1" -crop "$2" +repage -depth 8 "$3"; }

# gdbus in the session (the portal's permissions: set_permission as_user ..., tools/lib.sh).
in_gdbus() { as_user gdbus call --session "$@"; }

# The host's X clients, as the session's user (XWayland lets in no other), with a copy of
# mutter's authority file.
host_x() {
    setpriv --reuid="$DESKTOP_UID" --regid="$DESKTOP_UID" --clear-groups env -i PATH=/usr/bin:/bin HOME=/nonexistent \
        DISPLAY="$X_DISPLAY" XAUTHORITY="$AUX/xauthority" "$@"
}
# mutter's remote desktop, reached in the session as its user, with the release's Python.
remote_input() {
    cp "$REPO/tests/desktops/mutter-input.py" "$KX_ROOT/tmp/mutter-input.py"
    chmod a+r "$KX_ROOT/tmp/mutter-input.py"
    as_user python3 /tmp/mutter-input.py "$BUS" "$@"
}

# The session: buses, settings, the extension, the shell; sets SHELL_VERSION, X_DISPLAY and
# X_AUTHORITY, and waits until both monitors show their scenes.
start_gnome() {
    local release=$1 major
    SHELL_VERSION=$(as_user gnome-shell --version | sed -n 's/^GNOME Shell \([0-9.]*\).*/\1/p')
    [ -n "$SHELL_VERSION" ] || fail "$release: no GNOME Shell version"
    major=${SHELL_VERSION%%.*}
    # A system bus of the session's own (GNOME Shell wants one), and the session bus.
    cp "$REPO/tests/fixtures/bus.conf" "$KX_ROOT/tmp/system-bus.conf"
    chmod a+r "$KX_ROOT/tmp/system-bus.conf"
    # The buses' own environment too: the portal they start picks its GNOME side by the
    # desktop's name.
    DESKTOP_ENV+=("DBUS_SESSION_BUS_ADDRESS=$BUS" "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/tmp/system-bus"
        XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland)
    _user_command dbus-daemon --config-file=/tmp/system-bus.conf --address=unix:path=/tmp/system-bus --nofork --nopidfile
    "${USER_COMMAND[@]}" </dev/null >"$AUX/system-bus.log" 2>&1 &
    _user_command dbus-daemon --session --nofork --nopidfile --address="$BUS"
    "${USER_COMMAND[@]}" </dev/null >"$AUX/session-bus.log" 2>&1 &
    wait_until 100 test -S "$KX_ROOT$DESKTOP_RUN/bus" -a -S "$KX_ROOT/tmp/system-bus" ||
        fail "$release: the buses did not start: $(cat "$AUX/system-bus.log" "$AUX/session-bus.log")"

    # The Pictures folder named for the portal's files, the background, no banners, and an
    # extension that hides the top bar (which would cover the top of the primary's scene),
    # closes the overview the shell opens at its start, and then says the shell has started
    # (tools/lib.sh).
    local home=$KX_ROOT$DESKTOP_HOME
    mkdir -p "$home/.config" "$home/Pictures"
    echo 'XDG_PICTURES_DIR="$HOME/Pictures"' >"$home/.config/user-dirs.dirs"
    cp "$WORK/desktop.png" "$KX_ROOT/tmp/desktop.png"
    chmod a+r "$KX_ROOT/tmp/desktop.png"
    gnome_test_extension "$home" "$major"
    chown -R "$DESKTOP_UID:$DESKTOP_UID" "$home"
    gnome_test_settings as_user file:///tmp/desktop.png || fail "$release: gsettings refused the session's settings"
    # Granted before the shell starts: granted just after, the first calls were seen to
    # bring up GNOME's dialog all the same.
    set_permission as_user '' yes || fail "$release: the permission store refused '' = yes"

    # A third monitor for the scaled cases (SCALED_SIZE, Meta-2), off until they lay it out.
    # Started in the control group of a session's user unit, as a desktop session starts it.
    DESKTOP_LOG=$AUX/shell.log
    _user_command gnome-shell --headless --wayland \
        --virtual-monitor "$PRIMARY_SIZE" --virtual-monitor "$SECOND_SIZE" --virtual-monitor "$SCALED_SIZE"
    (in_user_unit && exec "${USER_COMMAND[@]}") </dev/null >"$DESKTOP_LOG" 2>&1 &
    DESKTOP_PID=$!
    # mutter names its X display in its log ("Using public X11 display :1, (using :2 for
    # managed services)"; mutter 51: "...").
    wait_until 900 eval 'x_display_said >/dev/null || ! desktop_alive' && desktop_alive ||
        fail "$release: gnome-shell gave no X display: $(tail -n 20 "$AUX/shell.log")"
    X_DISPLAY=$(x_display_said)
    wait_until 900 eval 'test -e "$home/shell-started" || ! desktop_alive' && desktop_alive ||
        fail "$release: gnome-shell did not finish starting: $(tail -n 20 "$AUX/shell.log")"
    X_AUTHORITY=$(cd "$KX_ROOT$DESKTOP_RUN" && ls .mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
    [ -n "$X_AUTHORITY" ] || fail "$release: mutter left no X authority file"
    X_AUTHORITY=$DESKTOP_RUN/$X_AUTHORITY
    # A copy for the host's clients, which cannot see into the session's folder.
    cp "$KX_ROOT$X_AUTHORITY" "$AUX/xauthority"
    chown "$DESKTOP_UID:$DESKTOP_UID" "$AUX/xauthority"
    DESKTOP_ENV+=("WAYLAND_DISPLAY=wayland-0")

    # The monitors' layout, for this session only (method 1).
    wait_until 300 eval 'in_gdbus --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
        --method org.gnome.Mutter.DisplayConfig.GetCurrentState >"$AUX/state" 2>/dev/null' ||
        fail "$release: mutter's display configuration does not answer"
    local serial
    serial=$(sed -n 's/^(uint32 \([0-9]*\),.*/\1/p' "$AUX/state")
    in_gdbus --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
        --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig "$serial" 1 \
        "[(${SECOND_AT%+*}, ${SECOND_AT#*+}, 1.0, 0, false, [('Meta-1', '$SECOND_SIZE@60.000', @a{sv} {})]),
          (${PRIMARY_AT%+*}, ${PRIMARY_AT#*+}, 1.0, 0, true, [('Meta-0', '$PRIMARY_SIZE@60.000', @a{sv} {})])]" \
        '@a{sv} {}' >/dev/null || fail "$release: mutter refused the monitors' layout: $(cat "$AUX/state")"

    # Each try takes a second or so: bounded by the clock.
    local deadline=$((SECONDS + 90))
    until desktop_shows_scene; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$release: GNOME does not show the scene on both monitors (last read: $AUX/desktop-read.ppm)"
        sleep 0.5
    done
    crop "$AUX/desktop-read.ppm" "$PRIMARY_SIZE+$PRIMARY_AT" "$AUX/primary-read.ppm"
    # The encoder settings kadrix uses (vcl/Jpeg.cpp): quality 90, the float DCT.
    cjpeg -quality 90 -dct float "$AUX/primary-read.ppm" >"$AUX/reference.jpg"
}

# XWayland's view of the layout, which mirrors GNOME's: asked only after the first case, as
# it starts XWayland.
randr_layout_checked() {
    local want="*$PRIMARY_SIZE+$PRIMARY_AT $SECOND_SIZE+$SECOND_AT"
    wait_until 100 eval '[ "$(randr_monitors)" = "$want" ]' ||
        fail "$release: XWayland lists the monitors as '$(randr_monitors)', expected '$want': $(host_x xrandr --listmonitors 2>&1)"
}

# mutter starts XWayland on an X client's first connection only where the shell runs in a
# user unit of systemd (its control group says so, as in every desktop session); started
# by anything else, it starts XWayland at once. The shell is put in such a group of its own
# (USER_UNIT_GROUPS, one a cgroup hierarchy that tracks units: systemd's v1 one and the v2
# one), made here and removed once the session's processes are gone. Without a writable
# hierarchy, the shell starts as it did (and starts XWayland at once).
USER_UNIT=user.slice/user-$DESKTOP_UID.slice/user@$DESKTOP_UID.service/session.slice/org.gnome.Shell@wayland.service
USER_UNIT_GROUPS=()
user_unit_groups() {
    local root
    for root in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup; do
        [ -e "$root/cgroup.procs" ] || continue
        [ "$root" != /sys/fs/cgroup ] || [ "$(stat -f -c %T /sys/fs/cgroup)" = cgroup2fs ] || continue
        echo "$root/$USER_UNIT"
    done
}
remove_user_unit_groups() {
    local group dir
    for group in ${USER_UNIT_GROUPS[@]+"${USER_UNIT_GROUPS[@]}"}; do
        dir=$group
        while [ "$dir" != "${group%%/user.slice/*}" ]; do
            rmdir "$dir" 2>/dev/null || break
            dir=${dir%/*}
        done
    done
    USER_UNIT_GROUPS=()
}
in_user_unit() {
    local group
    for group in "${USER_UNIT_GROUPS[@]}"; do
        echo "$BASHPID" >"$group/cgroup.procs" || return 1
    done
}
make_user_unit_groups() {
    local group
    USER_UNIT_GROUPS=()
    cleanup_push remove_user_unit_groups
    for group in $(user_unit_groups); do
        mkdir -p "$group" 2>/dev/null && USER_UNIT_GROUPS+=("$group") || true
    done
}

x_display_said() {
    sed -n 's/.*[Uu]sing public X11 display :\([0-9]*\).*/:\1/p' "$AUX/shell.log" 2>/dev/null | head -n 1 | grep .
}

# XWayland's RandR monitors, which mirror GNOME's, its primary flag included: "WxH+X+Y",
# the primary one marked with a star, in the order listed.
randr_monitors() {
    host_x xrandr --listmonitors 2>/dev/null | awk 'NR > 1 {
        star = index($2, "*") ? "*" : ""; split($3, g, /[x+]/); sub(/\/.*/, "", g[1]); sub(/\/.*/, "", g[2])
        printf "%s%s%sx%s+%s+%s", (NR > 2 ? " " : ""), star, g[1], g[2], g[3], g[4] }'
}

# True once the portal's picture of the whole desktop, taken with gdbus, holds each
# monitor's scene at its place; it is left in AUX/desktop-read.ppm.
pictures() { find "$KX_ROOT$DESKTOP_HOME/Pictures" -type f; }
probe=0
desktop_shows_scene() {
    local file
    probe=$((probe + 1))
    find "$KX_ROOT$DESKTOP_HOME/Pictures" -type f -delete
    in_gdbus --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.portal.Screenshot.Screenshot '' "{'interactive': <false>, 'handle_token': <'probe$probe'>}" \
        >/dev/null 2>&1 || return 1
    # gdbus returns before the portal's answer; the file is whole once it decodes.
    wait_until 100 eval 'file=$(pictures | head -n 1); [ -n "$file" ] && convert "$file" -depth 8 "$AUX/desktop-read.ppm" 2>/dev/null' ||
        return 1
    find "$KX_ROOT$DESKTOP_HOME/Pictures" -type f -delete
    crop "$AUX/desktop-read.ppm" "$PRIMARY_SIZE+$PRIMARY_AT" "$AUX/primary-read.ppm"
    crop "$AUX/desktop-read.ppm" "$SECOND_SIZE+$SECOND_AT" "$AUX/second-read.ppm"
    [ "$(compare -metric AE "$AUX/primary-read.ppm" "$WORK/primary.ppm" null: 2>&1)" = 0 ] &&
        [ "$(compare -metric AE "$AUX/second-read.ppm" "$WORK/second.ppm" null: 2>&1)" = 0 ]
}

# One run of kadrix as the user: with -n, without an X display; with -b, in the
# background (KADRIX_PID); with -t, with the Wayland protocol traced into AUX/trace (its
# lines start with a time stamp, "[1234.567]"; the rest, what kadrix said, goes to
# AUX/err). Options in that order. RUN_RC, its output in AUX/out and AUX/err, RUN_START.
run_kadrix() {
    local env=(DISPLAY="$X_DISPLAY" XAUTHORITY="$X_AUTHORITY") background="" trace=""
    [ "${1:-}" != -n ] || { env=(); shift; }
    [ "${1:-}" != -b ] || { background=1; shift; }
    [ "${1:-}" != -t ] || { trace=1; env+=(WAYLAND_DEBUG=1); shift; }
    RUN_RC=0 RUN_START=$(date +%s.%N)
    _user_command ${env[@]+"${env[@]}"} timeout -k 5 "$DESKTOP_RUN_TIMEOUT" "$APP"
    if [ -n "$background" ]; then
        "${USER_COMMAND[@]}" </dev/null >"$AUX/out" 2>"$AUX/err" &
        KADRIX_PID=$!
        cleanup_push "stop_process $KADRIX_PID"
        return
    fi
    if [ -n "$trace" ]; then
        "${USER_COMMAND[@]}" </dev/null >"$AUX/out" 2>"$AUX/trace" || RUN_RC=$?
        grep -v '^\[' "$AUX/trace" >"$AUX/err" || true
    else
        "${USER_COMMAND[@]}" </dev/null >"$AUX/out" 2>"$AUX/err" || RUN_RC=$?
    fi
    [ "$RUN_RC" != 124 ] || fail "kadrix did not end within ${DESKTOP_RUN_TIMEOUT}s: $(cat "$AUX/err")"
}
shots() { files_under "$KX_ROOT${APP%/kadrix}/screenshots"; }
# What kadrix could write to: its own folder and the portal's.
written() { files_under "$KX_ROOT${APP%/kadrix}"; files_under "$KX_ROOT$DESKTOP_HOME/Pictures"; }

# A run that saves the primary's picture and shows its window on Wayland (trace_window,
# tests/desktops/lib.sh); with -n, started without an X display. With -x, the first run of
# the session: no X client has run yet, and none may have started XWayland after it.
picture_case() {
    local name=$1 old from to shot shown xwayland="" env=""
    case ${2:-} in
        -n) env=-n ;;
        -x)
            if [ "${#USER_UNIT_GROUPS[@]}" -gt 0 ]; then
                xwayland=1
            else
                name="$name (XWayland not watched: this machine gives no control group for the shell's user unit)"
            fi
            ;;
    esac
    if [ -n "$xwayland" ]; then
        ! x_server_runs || fail "$release, $name: XWayland already runs before kadrix: nothing would show that kadrix leaves it unstarted"
    fi
    old=$(shots)
    from=$(date +%s)
    run_kadrix $env -t
    to=$(date +%s)
    one_new_file "$KX_ROOT${APP%/kadrix}/screenshots" "$old" ||
        fail "$release, $name: expected one new picture, found: ${NEW_FILES:-none} ($(cat "$AUX/err"))"
    shot=$NEW_FILES
    [ "$RUN_RC" = 0 ] && [ ! -s "$AUX/err" ] && [ ! -s "$AUX/out" ] ||
        fail "$release, $name: kadrix ended with $RUN_RC: $(cat "$AUX/err" "$AUX/out")"
    shown=$(trace_window "$AUX") || fail "$release, $name: $shown (trace in $AUX/trace)"
    if [ -n "$xwayland" ]; then
        ! x_server_runs || fail "$release, $name: XWayland runs after kadrix's run: $(grep -i xwayland "$AUX/shell.log" | tail -n 3)"
        name="$name, XWayland left unstarted"
    fi
    expect_name "$shot" "$from" "$to" linux C "$KX_ROOT${APP%/kadrix}/screenshots"
    cp "$KX_ROOT${APP%/kadrix}/screenshots/$shot" "$AUX/$name.jpg"
    cmp -s "$AUX/$name.jpg" "$AUX/reference.jpg" ||
        fail "$release, $name: the picture differs from cjpeg's JPEG of the primary monitor ($name.jpg and reference.jpg in $AUX)"
    [ -z "$(pictures)" ] || fail "$release, $name: the portal's picture was left behind: $(pictures | tr '\n' ' ')"
    printf '%s: GNOME Shell %s, %s: window on Wayland, closed by its activation after %s s, picture identical, %s s\n' \
        "$release" "$SHELL_VERSION" "$name" "$shown" "$(seconds_since "$RUN_START")"
}

# kadrix's windows as the shell lists them (title "Kadrix"): "CLIENT X Y W H" a line.
box_windows() {
    in_gdbus --dest org.gnome.Shell --object-path /io/github/kadrix/Test --method io.github.kadrix.Test.Windows 2>/dev/null |
        grep -oE "\('Kadrix', '[^']*', '[a-z0-9]+', (true|false), -?[0-9]+, -?[0-9]+, [0-9]+, [0-9]+\)" |
        sed -E "s/^\('Kadrix', '[^']*', '([a-z0-9]+)', (true|false), (-?[0-9]+), (-?[0-9]+), ([0-9]+), ([0-9]+)\)$/\1 \3 \4 \5 \6/"
}

# The monitor that holds the rectangle X Y W H wholly: "primary", "second", or nothing.
monitor_holding() {
    local x=$1 y=$2 w=$3 h=$4 name size at
    for name in primary second; do
        if [ "$name" = primary ]; then size=$PRIMARY_SIZE at=$PRIMARY_AT; else size=$SECOND_SIZE at=$SECOND_AT; fi
        if [ "$x" -ge "${at%+*}" ] && [ "$y" -ge "${at#*+}" ] && [ $((x + w)) -le $((${at%+*} + ${size%x*})) ] &&
            [ $((y + h)) -le $((${at#*+} + ${size#*x})) ]; then
            echo "$name"
            return
        fi
    done
}

# A run that cannot read the screen, started as run_kadrix's options say (-n: no X
# display): one box, a Wayland window captioned Kadrix, wholly on a monitor, while kadrix
# waits; stderr says WANT; a click on its OK button dismisses it; exit code 1, nothing
# written. Sets BOX_SAID, the box's client and place for the summary.
box_case() {
    local what=$1 want=$2 old box client x y w h on
    shift 2
    old=$(written)
    run_kadrix "$@" -b
    wait_until 300 eval '[ -n "$(box_windows)" ] || ! kill -0 "$KADRIX_PID" 2>/dev/null' && [ -n "$(box_windows)" ] ||
        fail "$release, $what: no box was shown: $(cat "$AUX/err")"
    box=$(box_windows)
    [ "$(echo "$box" | wc -l)" = 1 ] || fail "$release, $what: more than one box: $(echo "$box" | tr '\n' ';')"
    read -r client x y w h <<<"$box"
    [ "$client" = wayland ] || fail "$release, $what: the box is an $client window"
    on=$(monitor_holding "$x" "$y" "$w" "$h")
    [ -n "$on" ] || fail "$release, $what: the box (${w}x$h+$x+$y) is on no monitor wholly"
    kill -0 "$KADRIX_PID" 2>/dev/null || fail "$release, $what: kadrix did not wait for its box"
    wait_until 100 eval '[ "$(cat "$AUX/err")" = "$want" ]' ||
        fail "$release, $what: stderr '$(cat "$AUX/err")'; expected '$want'"
    # A click on its OK button (80x26, 12 pixels in from the bottom right corner).
    remote_input click "$((x + w - 52))" "$((y + h - 25))" "${DESKTOP_SIZE%x*}" "${DESKTOP_SIZE#*x}" >"$AUX/input.log" 2>&1 ||
        fail "$release, $what: mutter's remote input: $(cat "$AUX/input.log")"
    RUN_RC=0
    wait_until 100 eval '! kill -0 "$KADRIX_PID" 2>/dev/null' || fail "$release, $what: the click did not dismiss the box"
    wait "$KADRIX_PID" || RUN_RC=$?
    [ "$RUN_RC" = 1 ] || fail "$release, $what: after its box kadrix ended with $RUN_RC, not 1: $(cat "$AUX/err")"
    [ "$(written)" = "$old" ] || fail "$release, $what: files changed: $(comm -3 <(echo "$old") <(written) | tr '\n' ' ')"
    BOX_SAID="box on Wayland, placed by mutter at ${w}x$h+$x+$y on the $on monitor"
}

refused_case() {
    local want env
    set_permission as_user '' no || fail "$release, refused: the permission store refused '' = no"
    want="Kadrix: Cannot read the screen. The desktop refused the screenshot: Kadrix was refused earlier, and the desktop keeps that answer. To allow Kadrix from now on, run $ALLOW in a terminal."
    for env in "" -n; do
        box_case "refused${env:+, no X display}" "$want" $env
        printf '%s: GNOME Shell %s, refused%s: %s, "%s", exit 1, no file, %s s\n' \
            "$release" "$SHELL_VERSION" "${env:+, no X display}" "$BOX_SAID" "${want#Kadrix: }" "$(seconds_since "$RUN_START")"
    done
}

# Nothing is known for kadrix's id, and another program (a window of the host's) has the
# focus, as a terminal or launcher would. GNOME 48 asks, nobody answers, and the portal
# stops waiting after D-Bus's 25 seconds; GNOME 51 asks only for the program in focus, so
# it turns the question down at once. Either way the portal ends the call with response 2,
# before kadrix's own limit of 30 seconds, and kadrix says what it was told: exit code 1,
# the refusal's text, no file. Which of the two happened is read off the portal's log.
no_answer_case() {
    local old want mark took said how
    set_permission as_user "$APP_ID" delete 2>/dev/null || true
    convert -size 320x200 xc:gray60 "$AUX/focus.ppm"
    host_x display -title kadrix-test-focus -geometry +1100+100 "$AUX/focus.ppm" </dev/null >"$AUX/focus.log" 2>&1 &
    cleanup_push "stop_process $!"
    wait_until 100 eval 'host_x xdotool getwindowfocus getwindowname 2>/dev/null | grep -q kadrix-test-focus' ||
        fail "$release, no answer: the host's window did not take the focus: $(cat "$AUX/focus.log")"
    mark=$(wc -l <"$AUX/session-bus.log")
    want="Kadrix: Cannot read the screen. The desktop refused the screenshot: GNOME puts the question only for the program in focus, which Kadrix, having no window yet, is not. To allow Kadrix from now on, run $ALLOW in a terminal."
    box_case "no answer" "$want" -n
    took=$(seconds_since "$RUN_START")
    said=$(tail -n +"$((mark + 1))" "$AUX/session-bus.log" | grep 'Failed to show access dialog' || true)
    case $said in
        *'Timeout was reached'*) how="asked, no answer: the portal stopped waiting" ;;
        *'Only the focused app is allowed'*) how="not asked: GNOME asks only for the program in focus" ;;
        *) fail "$release, no answer: the portal did not ask about kadrix ($took s): ${said:-nothing in its log}" ;;
    esac
    printf '%s: GNOME Shell %s, no answer: %s, %s, "%s", exit 1, no file, %s s\n' \
        "$release" "$SHELL_VERSION" "$how" "$BOX_SAID" "${want#Kadrix: }" "$took"
}

# ---- The set-up command and its key ----------------------------------------------------
MEDIA_KEYS=org.gnome.settings-daemon.plugins.media-keys
KEYS_PATH=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings
store_lookup() {
    in_gdbus --dest org.freedesktop.impl.portal.PermissionStore --object-path /org/freedesktop/impl/portal/PermissionStore \
        --method org.freedesktop.impl.portal.PermissionStore.Lookup screenshot screenshot
}
shortcuts() { as_user gsettings get "$MEDIA_KEYS" custom-keybindings; }
shortcut() { as_user gsettings get "$MEDIA_KEYS.custom-keybinding:$1" "$2"; }
# Everything the set-up may change: the custom shortcuts, the screenshot permissions, and
# its files (the menu entry, the icons, its own state), with their times.
setup_state() {
    local path field
    shortcuts
    for path in $(shortcuts | grep -o "'[^']*'" | tr -d "'"); do
        for field in name command binding; do echo "$path $field $(shortcut "$path" "$field")"; done
    done
    store_lookup
    setup_files
}
# One run of the set-up as the user, without a terminal: SETUP_RC, its output in AUX/NAME.out
# and AUX/NAME.err.
setup_run() {
    local name=$1
    shift
    SETUP_RC=0
    as_user "${APP%/kadrix}/install-desktop-entry.sh" "$@" </dev/null >"$AUX/$name.out" 2>"$AUX/$name.err" || SETUP_RC=$?
}
# One run of the set-up as the user in a terminal (util-linux's script, through /bin/sh: the
# user's own shell is nologin), which ANSWER, a line, answers: SETUP_RC, what the terminal
# showed in AUX/NAME.out.
setup_tty() {
    local name=$1 answer=$2
    SETUP_RC=0
    printf '%s\n' "$answer" | as_user SHELL=/bin/sh script -qec "'${APP%/kadrix}/install-desktop-entry.sh'" /dev/null \
        >"$AUX/$name.out" 2>&1 || SETUP_RC=$?
}
setup_ok() {
    [ "$SETUP_RC" = 0 ] && [ ! -s "$AUX/$1.err" ] ||
        fail "$release, key: install-desktop-entry.sh ($1) ended with $SETUP_RC, stderr '$(cat "$AUX/$1.err")'"
}

key_case() {
    local mine=$KEYS_PATH/custom0/ ours=$KEYS_PATH/kadrix/ before old from to shot took
    # The window that the no-answer case gave the focus goes, and both monitors show their
    # scenes again (read through the portal, which the programs without an id may use
    # meanwhile).
    host_x xdotool search --name '^kadrix-test-focus$' windowkill >/dev/null 2>&1 || true
    set_permission as_user '' yes || fail "$release, key: the permission store refused '' = yes"
    local deadline=$((SECONDS + 90))
    until desktop_shows_scene; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$release, key: GNOME does not show the scene again (last read: $AUX/desktop-read.ppm)"
        sleep 0.5
    done
    set_permission as_user '' no || fail "$release, key: the permission store refused '' = no"
    # From nothing set up: the registered case above ran the set-up.
    setup_run clean --remove
    setup_ok clean
    # The user's own shortcut, which the set-up keeps and will not take.
    as_user gsettings set "$MEDIA_KEYS.custom-keybinding:$mine" name "'Mine'"
    as_user gsettings set "$MEDIA_KEYS.custom-keybinding:$mine" command "'true'"
    as_user gsettings set "$MEDIA_KEYS.custom-keybinding:$mine" binding "'<Super>j'"
    as_user gsettings set "$MEDIA_KEYS" custom-keybindings "['$mine']"
    # gnome-settings-daemon's media keys, which runs the commands of custom shortcuts.
    _user_command /usr/libexec/gsd-media-keys
    "${USER_COMMAND[@]}" </dev/null >"$AUX/media-keys.log" 2>&1 &
    wait_until 300 eval 'in_gdbus --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.gnome.SettingsDaemon.MediaKeys 2>/dev/null | grep -q true' ||
        fail "$release, key: gsd-media-keys did not start: $(tail -n 20 "$AUX/media-keys.log")"

    # No terminal to ask in, no --allow-screenshots: the key, no permission, and how to allow.
    setup_run plain
    setup_ok plain
    [ "$(shortcuts)" = "['$mine', '$ours']" ] || fail "$release, key: the custom shortcuts are $(shortcuts)"
    [ "$(shortcut "$ours" binding)" = "'<Control><Alt>k'" ] && [ "$(shortcut "$ours" command)" = "\"'$APP'\"" ] ||
        fail "$release, key: Kadrix's shortcut is $(shortcut "$ours" binding) for $(shortcut "$ours" command)"
    ! store_lookup | grep -qF "'$APP_ID'" || fail "$release, key: a permission was set without consent: $(store_lookup)"
    grep -qF "$(printf "'%s'" "${APP%/kadrix}/install-desktop-entry.sh") --allow-screenshots" "$AUX/plain.out" ||
        fail "$release, key: the set-up did not say how to allow: $(cat "$AUX/plain.out")"

    # A key that the user's shortcut holds: refused, its holder named, nothing changed.
    before=$(setup_state)
    setup_run taken --key Super+J
    [ "$SETUP_RC" = 1 ] && grep -qF "Super+J is taken by the custom shortcut 'Mine'" "$AUX/taken.err" ||
        fail "$release, key: a taken key: exit code $SETUP_RC, said '$(cat "$AUX/taken.out" "$AUX/taken.err")'"
    [ "$(setup_state)" = "$before" ] || fail "$release, key: the refused set-up changed: $(diff <(echo "$before") <(setup_state))"

    # In a terminal the set-up asks; "no" (the default) allows nothing.
    local question="Allow Kadrix to take screenshots of the screen without asking each time? [y/N]"
    before=$(setup_state)
    setup_tty declined ""
    [ "$SETUP_RC" = 0 ] && grep -qF "$question" "$AUX/declined.out" ||
        fail "$release, key: in a terminal: exit code $SETUP_RC, it showed '$(cat "$AUX/declined.out")'"
    [ "$(setup_state)" = "$before" ] || fail "$release, key: a declined question changed: $(diff <(echo "$before") <(setup_state))"

    # Allowed: yes for Kadrix's id, and the programs without one still refused.
    setup_run allowed --allow-screenshots
    setup_ok allowed
    store_lookup | grep -qF "'$APP_ID': ['yes']" && store_lookup | grep -qF "'': ['no']" ||
        fail "$release, key: the permission store holds $(store_lookup)"
    before=$(setup_state)
    setup_run again --allow-screenshots
    setup_ok again
    [ "$(setup_state)" = "$before" ] || fail "$release, key: a second run changed: $(diff <(echo "$before") <(setup_state))"

    # The key, as a hand presses it; kadrix runs with the settings daemon's environment
    # (no X display).
    old=$(shots)
    from=$(date +%s) RUN_START=$(date +%s.%N)
    remote_input keys 0xffe3 0xffe9 0x6b >"$AUX/input.log" 2>&1 || fail "$release, key: mutter's remote input: $(cat "$AUX/input.log")"
    wait_until 300 one_new_file "$KX_ROOT${APP%/kadrix}/screenshots" "$old" ||
        fail "$release, key: no picture after the key: ${NEW_FILES:-none}; $(tail -n 5 "$AUX/media-keys.log")"
    took=$(seconds_since "$RUN_START")
    to=$(date +%s)
    shot=$NEW_FILES
    expect_name "$shot" "$from" "$to" linux C "$KX_ROOT${APP%/kadrix}/screenshots"
    cp "$KX_ROOT${APP%/kadrix}/screenshots/$shot" "$AUX/key.jpg"
    cmp -s "$AUX/key.jpg" "$AUX/reference.jpg" ||
        fail "$release, key: the picture differs from cjpeg's JPEG of the primary monitor (key.jpg and reference.jpg in $AUX)"

    # --remove: all it added, and nothing of the user's.
    setup_run removed --remove
    setup_ok removed
    [ "$(shortcuts)" = "['$mine']" ] && [ "$(shortcut "$mine" binding)" = "'<Super>j'" ] ||
        fail "$release, key: after --remove the custom shortcuts are $(shortcuts), the user's bound to $(shortcut "$mine" binding)"
    [ "$(shortcut "$ours" binding)" = "''" ] || fail "$release, key: --remove left Kadrix's shortcut bound to $(shortcut "$ours" binding)"
    ! store_lookup | grep -qF "'$APP_ID'" && store_lookup | grep -qF "'': ['no']" ||
        fail "$release, key: after --remove the permission store holds $(store_lookup)"
    [ -z "$(cd "$KX_ROOT$DESKTOP_HOME" && find .local/share/applications .local/share/icons .local/state/kadrix -type f 2>/dev/null)" ] ||
        fail "$release, key: --remove left files: $(cd "$KX_ROOT$DESKTOP_HOME" && find .local/share/applications .local/share/icons .local/state/kadrix -type f)"

    # "y" in the terminal allows as the option does, and --remove takes that out again.
    setup_tty consented y
    [ "$SETUP_RC" = 0 ] && grep -qF "$question" "$AUX/consented.out" && store_lookup | grep -qF "'$APP_ID': ['yes']" ||
        fail "$release, key: consent in a terminal: exit code $SETUP_RC, it showed '$(cat "$AUX/consented.out")', the store holds $(store_lookup)"
    setup_run removed-again --remove
    setup_ok removed-again
    ! store_lookup | grep -qF "'$APP_ID'" || fail "$release, key: after the second --remove the permission store holds $(store_lookup)"
    printf '%s: GNOME Shell %s, key: set up, allowed for %s alone, %s pressed: picture identical, %s s; removed, the user'"'"'s shortcut kept\n' \
        "$release" "$SHELL_VERSION" "$APP_ID" "Ctrl+Alt+K" "$took"
}

# ---- Scaled monitors ---------------------------------------------------------------------
# The same session laid out anew for each case by mutter's display configuration
# (tests/desktops/mutter-monitors.py, method 1): layout mode | monitors, "CONNECTOR WxH X Y
# SCALE" each, "*" before the primary's connector (Meta-1 is SECOND_SIZE, Meta-2
# SCALED_SIZE; positions in layout units, in physical mode pixels). The portal's picture is
# the whole stage painted at the greatest scale; GNOME Shell's own screenshot_area of the
# primary's stage rectangle, taken by the tests' extension (tools/lib.sh), paints it at its own
# scale: the truth, of the primary's physical size. Where the primary's scale is the greatest,
# kadrix's picture must be byte for byte cjpeg's JPEG of that truth; where it is lower, the
# portal's picture holds the primary only enlarged, and kadrix's picture must be of the
# primary's physical size and come within the limits of tests/pictures.sh
# (RESAMPLED_WHOLE_MIN, RESAMPLED_TILE_MIN) of that JPEG.
SCALED_CASES=(
    "logical | *Meta-2 1920x1200 0 0 2"
    "logical | *Meta-2 1920x1200 0 0 1.5"
    "logical | Meta-1 1024x768 0 0 1, *Meta-2 1920x1200 1024 48 2"
    "logical | Meta-2 1920x1200 0 0 2, *Meta-1 1024x768 960 48 1"
    "physical | Meta-1 1024x768 0 0 1, *Meta-2 1920x1200 1024 48 2"
)
# GNOME Shell's screenshot_area of the stage rectangle X Y W H into AUX/NAME.ppm.
shell_truth() {
    local name=$1
    shift
    rm -f "$KX_ROOT/tmp/truth.png"
    in_gdbus --dest org.gnome.Shell --object-path /io/github/kadrix/Test --method io.github.kadrix.Test.ScreenshotArea \
        "$@" /tmp/truth.png >"$AUX/truth.log" 2>&1 && convert "$KX_ROOT/tmp/truth.png" -depth 8 "$AUX/$name.ppm"
}

# One case: the layout, the truth once it holds still, then kadrix with the X display and
# without. A picture that is wrong is said and counted (SCALED_WRONG), so that every case
# shows what kadrix gives before the group fails.
scaled_case() {
    local layout=$1 monitors=$2 entries x y w h physical scale greatest how env want old shot size figures result
    local whole="" tile="" halved=""
    IFS=',' read -ra entries <<<"$monitors"
    entries=("${entries[@]# }")
    as_user python3 /tmp/mutter-monitors.py "$BUS" "$layout" "${entries[@]}" >"$AUX/monitors.out" 2>&1 ||
        fail "$release, scaled ($layout: $monitors): $(cat "$AUX/monitors.out")"
    read -r x y w h physical scale greatest <"$AUX/monitors.out"
    local what="$layout layout, $monitors (primary $physical at $scale, greatest scale $greatest)"
    # The shell paints the new layout a moment after mutter shows it: the truth counts once two
    # reads a second apart agree, in its monitor's own pixels, and show more than a flat colour.
    local deadline=$((SECONDS + 60))
    until shell_truth truth-a "$x" "$y" "$w" "$h" && sleep 1 && shell_truth truth "$x" "$y" "$w" "$h" &&
        cmp -s "$AUX/truth-a.ppm" "$AUX/truth.ppm"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$release, scaled ($what): GNOME Shell's screenshot_area does not hold still: $(cat "$AUX/truth.log")"
        sleep 0.5
    done
    size=$(identify -format %wx%h "$AUX/truth.ppm")
    [ "$size" = "$physical" ] || fail "$release, scaled ($what): screenshot_area painted $size, not the primary's $physical"
    [ "$(identify -format %k "$AUX/truth.ppm")" -gt 1000 ] || fail "$release, scaled ($what): the primary shows hardly anything"
    cjpeg -quality 90 -dct float "$AUX/truth.ppm" >"$AUX/scaled-reference.jpg"
    how=identical
    if [ "$layout" = logical ] && awk -v s="$scale" -v g="$greatest" 'BEGIN { exit !(s < g) }'; then
        how=resampled
        resample_check_bites "$AUX/truth.ppm" "$AUX/scaled-reference.jpg" ||
            fail "$release, scaled ($what): the truth halved and doubled passes the limits (${HALVED_FIGURES/ / dB whole, } dB worst tile): they are no check here"
        halved=$HALVED_FIGURES
    fi
    for env in "" -n; do
        old=$(shots)
        run_kadrix ${env:+"$env"}
        # Without an X display too the window shows, on Wayland.
        figures="" size=""
        if [ "$RUN_RC" != 0 ] || [ -s "$AUX/err" ]; then
            figures="kadrix ended with $RUN_RC: $(cat "$AUX/err")"
        elif ! one_new_file "$KX_ROOT${APP%/kadrix}/screenshots" "$old"; then
            figures="expected one new picture, found: ${NEW_FILES:-none}"
        else
            shot=$NEW_FILES
            cp "$KX_ROOT${APP%/kadrix}/screenshots/$shot" "$AUX/scaled.jpg"
            size=$(identify -format %wx%h "$AUX/scaled.jpg")
            if [ "$size" != "$physical" ]; then
                figures="kadrix saved $size, not the primary's $physical"
            elif [ "$how" = identical ]; then
                cmp -s "$AUX/scaled.jpg" "$AUX/scaled-reference.jpg" || figures="the picture differs from cjpeg's JPEG of the truth"
            else
                read -r whole tile < <(psnr_figures "$AUX/scaled.jpg" "$AUX/scaled-reference.jpg")
                within_resampled_limits "$whole" "$tile" ||
                    figures="PSNR $whole dB whole, $tile dB worst tile, below $RESAMPLED_WHOLE_MIN and $RESAMPLED_TILE_MIN"
            fi
        fi
        result="picture identical"
        [ "$how" = identical ] || result="$size, PSNR $whole dB whole, $tile dB worst tile (the truth halved and doubled: ${halved/ / and } dB)"
        if [ -n "$figures" ]; then
            result="WRONG: $figures"
            SCALED_WRONG+=("$what, ${env:+no }X display: $figures")
            [ -z "$size" ] || cp "$AUX/scaled.jpg" "$AUX/scaled-wrong-${#SCALED_WRONG[@]}.jpg"
            cp "$AUX/truth.ppm" "$AUX/scaled-wrong-${#SCALED_WRONG[@]}-truth.ppm"
        fi
        printf '%s: GNOME Shell %s, scaled, %s, %s: %s, %s s\n' "$release" "$SHELL_VERSION" "$what" \
            "${env:+no }X display" "$result" "$(seconds_since "$RUN_START")"
    done
}

scaled_cases() {
    local case layout monitors started
    started=$(date +%s)
    SCALED_WRONG=()
    cp "$REPO/tests/desktops/mutter-monitors.py" "$KX_ROOT/tmp/mutter-monitors.py"
    chmod a+r "$KX_ROOT/tmp/mutter-monitors.py"
    for case in "${SCALED_CASES[@]}"; do
        IFS='|' read -r layout monitors <<<"$case"
        read -r layout <<<"$layout"
        scaled_case "$layout" "$(echo "$monitors" | sed -E 's/^ +//; s/ +$//')"
    done
    note "$release: the scaled cases took $(($(date +%s) - started)) s"
    [ "${#SCALED_WRONG[@]}" = 0 ] ||
        fail "$release, scaled: ${#SCALED_WRONG[@]} pictures wrong: $(printf '%s; ' "${SCALED_WRONG[@]}")(pictures in $AUX)"
    # The first layout again, for the cases after: each monitor showing its scene.
    as_user python3 /tmp/mutter-monitors.py "$BUS" logical "Meta-1 $SECOND_SIZE ${SECOND_AT/+/ } 1" \
        "*Meta-0 $PRIMARY_SIZE ${PRIMARY_AT/+/ } 1" >"$AUX/monitors.out" 2>&1 || fail "$release: the first layout again: $(cat "$AUX/monitors.out")"
    local deadline=$((SECONDS + 90))
    until desktop_shows_scene; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$release: GNOME does not show the scene again after the scaled cases (last read: $AUX/desktop-read.ppm)"
        sleep 0.5
    done
}

# GNOME_COMPARE_ARCHIVE's kadrix and this archive's, each started GNOME_COMPARE_ROUNDS times
# in turns with the permission granted: the seconds from the start to the picture's file.
compare_case() {
    local other=$DESKTOP_HOME/Compared/kadrix/kadrix app round start shot took name
    local -A times=()
    cp "$GNOME_COMPARE_ARCHIVE" "$KX_ROOT/tmp/compared.tar.gz"
    chmod a+r "$KX_ROOT/tmp/compared.tar.gz"
    as_user sh -c 'mkdir -p "$HOME/Compared" && tar -xzf /tmp/compared.tar.gz -C "$HOME/Compared"'
    set_permission as_user '' yes || fail "$release, compared: the permission store refused '' = yes"
    for round in $(seq "${GNOME_COMPARE_ROUNDS:-15}"); do
        for app in "$APP" "$other"; do
            old=$(files_under "$KX_ROOT${app%/kadrix}/screenshots")
            start=$(date +%s.%N)
            as_user timeout -k 5 "$DESKTOP_RUN_TIMEOUT" "$app" </dev/null >/dev/null 2>&1 || true
            one_new_file "$KX_ROOT${app%/kadrix}/screenshots" "$old" || fail "$release, compared: no picture from $app"
            shot=$KX_ROOT${app%/kadrix}/screenshots/$NEW_FILES
            took=$(seconds_between "$start" "$(stat -c %.9Y "$shot")" 3)
            times[$app]="${times[$app]:-} $took"
        done
    done
    for app in "$APP" "$other"; do
        name="this archive"
        [ "$app" = "$APP" ] || name=$(basename "$GNOME_COMPARE_ARCHIVE")
        printf '%s: GNOME Shell %s, from start to picture, %s: median %s s, %s to %s s (%s runs)\n' "$release" \
            "$SHELL_VERSION" "$name" $(printf '%s\n' ${times[$app]} | sort -n | awk '{ v[NR] = $1 } END {
                printf "%s %s %s %d", v[int((NR + 1) / 2)], v[1], v[NR], NR }')
    done
}

# A copy unpacked under a folder whose name the custom shortcut's command and the desktop
# entry's Exec must quote (ODD_FOLDER, tests/desktops/lib.sh): its set-up run, its key
# pressed with gsd-media-keys still running from the key case, its picture; then removed.
odd_folder_case() {
    local setup screenshots from to
    unpack_archive_odd
    setup=${ODD_APP%/kadrix}/install-desktop-entry.sh
    screenshots=$KX_ROOT${ODD_APP%/kadrix}/screenshots
    SETUP_RC=0
    as_user "$setup" --allow-screenshots </dev/null >"$AUX/odd.out" 2>"$AUX/odd.err" || SETUP_RC=$?
    setup_ok odd
    from=$(date +%s)
    remote_input keys 0xffe3 0xffe9 0x6b >"$AUX/odd-input.log" 2>&1 || fail "$release, odd folder: mutter's remote input: $(cat "$AUX/odd-input.log")"
    wait_until 300 one_new_file "$screenshots" ||
        fail "$release, odd folder: no picture under '$ODD_FOLDER' after the key, shortcut $(shortcut "$KEYS_PATH/kadrix/" command): ${NEW_FILES:-none}; $(tail -n 5 "$AUX/media-keys.log")"
    to=$(date +%s)
    expect_name "$NEW_FILES" "$from" "$to" linux C "$screenshots"
    cmp -s "$screenshots/$NEW_FILES" "$AUX/reference.jpg" ||
        fail "$release, odd folder: the picture differs from cjpeg's JPEG of the primary monitor"
    SETUP_RC=0
    as_user "$setup" --remove </dev/null >"$AUX/odd-removed.out" 2>"$AUX/odd-removed.err" || SETUP_RC=$?
    setup_ok odd-removed
    printf '%s: GNOME Shell %s, under "%s": set up, %s pressed: picture identical; removed\n' \
        "$release" "$SHELL_VERSION" "$ODD_FOLDER" "Ctrl+Alt+K"
}

# A session with the archive unpacked, its shell started and showing the scenes.
gnome_session() {
    desktop_session "$base"
    unpack_archive "$ARCHIVE"
    # The command a refusal names: the set-up script beside kadrix.
    ALLOW="'${APP%/kadrix}/install-desktop-entry.sh' --allow-screenshots"
    start_gnome "$release"
}

for release in $RELEASES; do
    AUX=$WORK/$release-on-demand
    mkdir -p "$AUX"
    started=$(date +%s)
    # shellcheck disable=SC2086 # one word a package
    base=$(chroot_ensure "$release" $PACKAGES)
    note "the $release root with GNOME: $(($(date +%s) - started)) s"
    # First a session as a desktop starts it, in a user unit, where mutter starts XWayland
    # for an X client's first connection: kadrix's run must leave it unstarted. (There the
    # shell would start its X11 services through systemd, which the root has not: the
    # session's XWayland never comes up whole, so the other cases have a session of their
    # own.) The groups are made before the session, to go after its processes.
    make_user_unit_groups
    gnome_session
    picture_case "granted, X display" -x
    cleanup_run

    AUX=$WORK/$release
    mkdir -p "$AUX"
    gnome_session
    randr_layout_checked
    note "$release: GNOME Shell $SHELL_VERSION, X display $X_DISPLAY, monitors $(randr_monitors)"
    picture_case "granted, no X display" -n
    scaled_cases
    refused_case
    # Registered: the entry installed as a user installs it.
    as_user "${APP%/kadrix}/install-desktop-entry.sh" >"$AUX/install.log" 2>&1 ||
        fail "$release: install-desktop-entry.sh: $(cat "$AUX/install.log")"
    set_permission as_user "$APP_ID" yes || fail "$release: the permission store refused $APP_ID = yes"
    picture_case "registered, unnamed refused"
    no_answer_case
    key_case
    odd_folder_case
    [ -z "${GNOME_COMPARE_ARCHIVE:-}" ] || compare_case
    cleanup_run
done
