#!/bin/bash
# The native kadrix on a headless GNOME Shell (Wayland), which lets no client read the
# screen but through the desktop portal. Two virtual monitors, the primary one away from
# the origin, each showing a scene of its own (one background picture spanned across both):
# - with the portal's screenshot permission granted, one run writes one JPEG of the primary
#   monitor's size that looks like the primary monitor's scene and not like the other's, and
#   leaves no picture of the portal's behind in the Pictures folder; its main window is a
#   Wayland window of the shell's, shown, activated and closed on the activation;
# - with it refused, the run shows one box, a Wayland window of the shell's, though DISPLAY
#   names mutter's XWayland (the program's trace and the shell's own list of its windows,
#   from the tests' extension), says on stderr what the box says, writes no file and exits
#   with 1 once Return, pressed through mutter's remote desktop, dismisses the box; the same
#   without an X display.
# The program's desktop entry is installed in the session's HOME, so that the program asks
# the portal to register it; Debian 12's xdg-desktop-portal 1.16 has no registry, and turns
# that down, and the runs above go as they did before.
# GNOME runs in a runtime folder, HOME and buses of its own (a private system bus too), as
# an unprivileged user when the test runs as root; all of it goes when the script ends.
# Usage: gnome.sh KADRIX WORK
set -eu

KADRIX=$1 WORK=$2

# GNOME's portal backend (xdg-desktop-portal-gnome 43) now and then crashes after a
# screenshot on a busy machine; started again by the bus, it asks the user about the next
# one even though the permission is granted, and the run hangs on a dialog nobody answers.
# A run in which the backend was started more than once says nothing about the program:
# it is tried again, in a fresh session, up to three times in all.
if [ -z "${GNOME_TRY:-}" ]; then
    for try in 1 2 3; do
        rc=0
        GNOME_TRY=$try bash "$0" "$@" || rc=$?
        [ "$rc" != 0 ] || exit 0
        starts=$(grep -c "Activating service name='org.freedesktop.impl.portal.desktop.gnome'" \
            "$WORK/aux/session_bus.log" 2>/dev/null || true)
        [ "${starts:-0}" -gt 1 ] && [ "$try" -lt 3 ] || exit "$rc"
        echo "-- GNOME's portal backend was started $starts times: the run is tried again"
    done
fi
RUN_TIMEOUT=${WAYLAND_RUN_TIMEOUT:-60}
LOCALE=en_US.UTF-8

source "$(dirname "$0")/../../tools/lib.sh"
source "$(dirname "$0")/../pictures.sh"
source "$(dirname "$0")/trace.sh"
BUILD=linux

# Monitors: the primary one (Meta-0) to the right of the other and 48 pixels down, so that
# neither its x nor its y is 0; together they span 2304x768.
PRIMARY_SIZE=1280x720 PRIMARY_AT=1024+48
SECOND_SIZE=1024x768 SECOND_AT=0+0
DESKTOP_SIZE=2304x768

# Each daemon leads a process group of its own (what D-Bus activates and what GNOME Shell
# spawns stays in its group); the groups are ended on exit, the last started first
# (tools/lib.sh). X displays whose lock files GNOME Shell made: a killed shell leaves them
# behind.
X_DISPLAYS=()
forget_x_locks() {
    local n
    for n in "${X_DISPLAYS[@]}"; do
        [ -n "${SHELL_PID:-}" ] && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$SHELL_PID" ] || continue
        rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    done
}
cleanup_traps
trap 'exit 141' PIPE
cleanup_push forget_x_locks

rm -rf "$WORK"
mkdir -p "$WORK/app" "$WORK/aux" "$WORK/home/.config" "$WORK/home/Pictures" "$WORK/run"
mkdir -p "$WORK/home/.local/share/applications"
cp "$(dirname "$0")/../../dist/io.github.kadrix.Kadrix.desktop" "$WORK/home/.local/share/applications/"
chmod 700 "$WORK/run"
cp "$KADRIX" "$WORK/app/kadrix"

# Should the script be killed outright (SIGKILL, where no trap runs), its process groups go
# too.
guard_start "$WORK/aux/pids"

# GNOME Shell will not run a session as root without a warning across the primary monitor:
# as root, everything of the session runs as nobody.
HOME_DIR=$WORK/home RUNTIME=$WORK/run PICTURES=$WORK/home/Pictures
AS_USER=()
if [ "$(id -u)" = 0 ]; then
    AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
SESSION_ENV=(PATH=/usr/bin:/bin HOME="$HOME_DIR" XDG_RUNTIME_DIR="$RUNTIME" XDG_CURRENT_DESKTOP=GNOME
    XDG_SESSION_TYPE=wayland LANG=C.UTF-8 TZ="$TZ"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$RUNTIME/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/aux/system_bus")
# Runs a command as the session's user, in the session's environment only.
in_session() { "${AS_USER[@]}" env -i "${SESSION_ENV[@]}" "$@"; }
# The same as a process group of its own in the background, its output into LOG; its id
# goes to LAST_GROUP.
start_session_group() {
    local log=$1
    shift
    start_group "$log" "${AS_USER[@]}" env -i "${SESSION_ENV[@]}" "$@"
}

# The session's files: the Pictures folder named for the portal's files, the scene as the
# background spanned across both monitors, no notification banners, and the tests' GNOME
# Shell extension (tools/lib.sh), which hides the top bar that would cover the top of the
# primary monitor's scene and says when the shell has started.
echo 'XDG_PICTURES_DIR="$HOME/Pictures"' >"$HOME_DIR/.config/user-dirs.dirs"
gnome_test_extension "$HOME_DIR" 43
make_scene "${PRIMARY_SIZE%x*}" "${PRIMARY_SIZE#*x}" "$WORK/aux/primary.ppm"
make_scene "${SECOND_SIZE%x*}" "${SECOND_SIZE#*x}" "$WORK/aux/second.ppm"
convert "$WORK/aux/second.ppm" -negate "$WORK/aux/second.ppm"
convert -size "$DESKTOP_SIZE" xc:gray50 "$WORK/aux/second.ppm" -geometry "+$SECOND_AT" -composite \
    "$WORK/aux/primary.ppm" -geometry "+$PRIMARY_AT" -composite -depth 8 "$WORK/aux/desktop.png"
# The system bus's configuration, where the session's user reads it.
cp "$(dirname "$0")/../fixtures/bus.conf" "$WORK/aux/system.conf"
[ ${#AS_USER[@]} = 0 ] || chown -R 65534:65534 "$WORK/app" "$WORK/aux" "$WORK/home" "$WORK/run"

start_session_group "$WORK/aux/system_bus.log" dbus-daemon --config-file="$WORK/aux/system.conf" \
    --address="unix:path=$WORK/aux/system_bus" --nofork --nopidfile
start_session_group "$WORK/aux/session_bus.log" dbus-daemon --session --nofork --nopidfile --address="unix:path=$RUNTIME/bus"
wait_until 100 test -S "$RUNTIME/bus" -a -S "$WORK/aux/system_bus" || fail "the buses did not start"
gnome_test_settings in_session "file://$WORK/aux/desktop.png" || fail "gsettings refused the session's settings"

# The portal asks the user before its first screenshot for an application unless the
# permission store answers for it; programs outside a sandbox have the application id "".
# Granted before the shell starts: granted just after, the first calls here still brought up
# GNOME's "Share this screenshot" dialog.
set_permission in_session '' yes || fail "the permission store refused '' = yes"

start_session_group "$WORK/aux/shell.log" gnome-shell --headless --wayland \
    --virtual-monitor "$PRIMARY_SIZE" --virtual-monitor "$SECOND_SIZE"
SHELL_PID=$LAST_GROUP
shell_log() { tail -n 5 "$WORK/aux/shell.log" | tr '\n' ' '; }
# Mutter says which X display its XWayland serves ("Using public X11 display :3, (using :4
# for managed services)"); it starts XWayland itself when the first X client comes.
shell_up() { grep -q 'Using public X11 display :' "$WORK/aux/shell.log"; }
if ! wait_until 600 eval 'shell_up || ! kill -0 "$SHELL_PID" 2>/dev/null' || ! shell_up; then
    kill -0 "$SHELL_PID" 2>/dev/null && fail "gnome-shell gave no X display within 60s: $(shell_log)"
    echo "SKIP: gnome-shell does not start on this machine: $(shell_log)"
    exit 77
fi
read -r public managed < <(sed -n 's/.*Using public X11 display :\([0-9]*\), (using :\([0-9]*\) for managed.*/\1 \2/p' \
    "$WORK/aux/shell.log" | head -n 1)
X_DISPLAYS=("$public" "$managed")
DISPLAY=:$public
XAUTHORITY=$(ls "$RUNTIME"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
[ -n "$XAUTHORITY" ] || fail "mutter left no X authority file in $RUNTIME"
export DISPLAY XAUTHORITY
SESSION_ENV+=(DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" WAYLAND_DISPLAY=wayland-0)
note "gnome-shell $SHELL_PID, X display $DISPLAY"

# The portal's GNOME side, started before the shell has finished starting up, was seen to
# fail the first screenshots on a busy machine: nothing asks for one before that.
wait_until 600 test -e "$HOME_DIR/shell-started" || fail "gnome-shell did not finish starting within 60s: $(shell_log)"

display_config() {
    in_session gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
        --method "org.gnome.Mutter.DisplayConfig.$1" "${@:2}"
}
wait_until 300 eval 'display_config GetCurrentState >"$WORK/aux/state" 2>/dev/null' ||
    fail "mutter's display configuration does not answer: $(shell_log)"
serial=$(sed -n 's/^(uint32 \([0-9]*\),.*/\1/p' "$WORK/aux/state")
# Method 1: for this session only.
display_config ApplyMonitorsConfig "$serial" 1 \
    "[(${SECOND_AT%+*}, ${SECOND_AT#*+}, 1.0, 0, false, [('Meta-1', '$SECOND_SIZE@60.000', @a{sv} {})]),
      (${PRIMARY_AT%+*}, ${PRIMARY_AT#*+}, 1.0, 0, true, [('Meta-0', '$PRIMARY_SIZE@60.000', @a{sv} {})])]" \
    '@a{sv} {}' >/dev/null || fail "mutter refused the monitors' layout"

# XWayland's RandR monitors mirror GNOME's, its primary flag included: "WxH+X+Y", the
# primary one marked with a star, in the order listed.
randr_monitors() {
    xrandr --listmonitors 2>/dev/null | awk 'NR > 1 {
        star = index($2, "*") ? "*" : ""; split($3, g, /[x+]/); sub(/\/.*/, "", g[1]); sub(/\/.*/, "", g[2])
        printf "%s%s%sx%s+%s+%s", (NR > 2 ? " " : ""), star, g[1], g[2], g[3], g[4] }'
}
want_monitors="*$PRIMARY_SIZE+$PRIMARY_AT $SECOND_SIZE+$SECOND_AT"
wait_until 100 eval '[ "$(randr_monitors)" = "$want_monitors" ]' ||
    fail "XWayland lists the monitors as '$(randr_monitors)', expected '$want_monitors'"
note "XWayland's monitors: $(randr_monitors)"


# Crops of a picture of the whole desktop.
crop() { convert "$1" -crop "$2" +repage -depth 8 "$3"; }
# True once GNOME shows the scene on both monitors, as a screenshot taken through the
# portal with gdbus, apart from the program, says. The picture goes to WORK/aux/desktop-read.ppm.
pictures() { find "$PICTURES" -type f; }
probe=0
desktop_shows_scene() {
    local file
    probe=$((probe + 1))
    find "$PICTURES" -type f -delete
    in_session gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.portal.Screenshot.Screenshot '' "{'interactive': <false>, 'handle_token': <'probe$probe'>}" \
        >/dev/null || return 1
    # gdbus returns before the portal's answer; the file is whole once it decodes.
    wait_until 100 eval 'file=$(pictures | head -n 1); [ -n "$file" ] && convert "$file" -depth 8 "$WORK/aux/desktop-read.ppm" 2>/dev/null' ||
        return 1
    find "$PICTURES" -type f -delete
    crop "$WORK/aux/desktop-read.ppm" "$PRIMARY_SIZE+$PRIMARY_AT" "$WORK/aux/primary-read.ppm"
    crop "$WORK/aux/desktop-read.ppm" "$SECOND_SIZE+$SECOND_AT" "$WORK/aux/second-read.ppm"
    [ "$(compare -metric AE "$WORK/aux/primary-read.ppm" "$WORK/aux/primary.ppm" null: 2>&1)" = 0 ] &&
        [ "$(compare -metric AE "$WORK/aux/second-read.ppm" "$WORK/aux/second.ppm" null: 2>&1)" = 0 ]
}
# Each try takes a second or so: bounded by the clock.
deadline=$((SECONDS + 60))
until desktop_shows_scene; do
    [ "$SECONDS" -lt "$deadline" ] || fail "GNOME does not show the scene on both monitors within 60s (last read: $WORK/aux/desktop-read.ppm)"
    sleep 0.5
done
note "the portal's picture is $(identify -format %wx%h "$WORK/aux/desktop-read.ppm"), the monitors' scenes at their RandR places"

# Runs the program as the session's user from WORK, with its Wayland trace (trace.sh); the
# exit code goes to RUN_RC, its output to WORK/aux/out and err. With -b, in the background:
# its pid goes to KADRIX_PID. With -n, without an X display.
run_kadrix() {
    local background=0 bare=0 entry env=(WAYLAND_DEBUG=1)
    for entry; do
        case $entry in
            -b) background=1 ;;
            -n) bare=1 ;;
        esac
    done
    for entry in "${SESSION_ENV[@]}"; do
        [ "$bare" = 1 ] && [[ $entry == DISPLAY=* || $entry == XAUTHORITY=* ]] || env+=("$entry")
    done
    RUN_RC=0
    if [ "$background" = 1 ]; then
        (cd "$WORK" && exec "${AS_USER[@]}" env -i "${env[@]}" LANG=$LOCALE LC_ALL=$LOCALE \
            timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") </dev/null >"$WORK/aux/out" 2>"$WORK/aux/err" &
        KADRIX_PID=$!
        track_process "$KADRIX_PID"
        return
    fi
    (cd "$WORK" && exec "${AS_USER[@]}" env -i "${env[@]}" LANG=$LOCALE LC_ALL=$LOCALE \
        timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") </dev/null >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
    [ "$RUN_RC" != 124 ] || fail "the program did not end by itself within ${RUN_TIMEOUT}s"
}
# The sanitizers' settings of the native build reach the program through env -i.
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -z "${!name:-}" ] || SESSION_ENV+=("$name=${!name}")
done

# The portal here must turn the registration down, or these runs would not show the way
# past it.
if in_session gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.host.portal.Registry.Register io.github.kadrix.Kadrix '{}' >"$WORK/aux/register" 2>&1; then
    fail "the portal took a registration: $(cat "$WORK/aux/register")"
fi
note "the portal has no registry: $(head -n 1 "$WORK/aux/register")"

note "permission granted"
shots=$WORK/app/screenshots
old=$(files_under "$shots")
from=$(date +%s)
run_kadrix
to=$(date +%s)
[ "$RUN_RC" = 0 ] || fail "the program ended with $RUN_RC: $(own_words "$WORK/aux/err")"
# One toplevel, captioned Kadrix, shown, activated and destroyed, sooner than the program's
# wait for the activation (5 s from its showing, TimeLimits::FirstActivation) would have
# closed it: so on the activation.
tops=$(trace_toplevels "$WORK/aux/err")
read -r shown activated destroyed title <<<"$tops"
[ "$(echo "$tops" | grep -c .)" = 1 ] && [ "$title" = title=Kadrix ] && [ "$shown" != shown=- ] &&
    [ "$activated" != activated=- ] && [ "$destroyed" != destroyed=- ] &&
    [ "${destroyed#*=}" -ge "${activated#*=}" ] && [ "${destroyed#*=}" -lt 5000 ] ||
    fail "the main window was not one toplevel captioned Kadrix that closed on its activation: $(echo "$tops" | tr '\n' ';')"
note "main window: $tops"
expect_new_pictures 1 "$shots" "$old" "$from" "$to" "$LOCALE" "$PRIMARY_SIZE"
shot=$shots/$(comm -13 <(echo "$old") <(files_under "$shots"))
djpeg -ppm "$shot" >"$WORK/aux/shot.ppm"
looks_like "$WORK/aux/shot.ppm" "$WORK/aux/primary.ppm" || fail "the picture is not the primary monitor's scene"
# The same size of the desktop at the origin and at the other monitor's place.
for region in "$PRIMARY_SIZE+0+0" "$PRIMARY_SIZE+$SECOND_AT"; do
    crop "$WORK/aux/desktop.png" "$region" "$WORK/aux/avoid.ppm"
    if looks_like "$WORK/aux/shot.ppm" "$WORK/aux/avoid.ppm"; then
        fail "the picture also passes for the desktop's region $region"
    fi
done
expect_near_misses_rejected "$WORK/aux/shot.ppm" "$WORK/aux/primary.ppm"
[ -z "$(pictures)" ] || fail "the portal's picture was left behind: $(pictures | tr '\n' ' ')"

note "permission refused"
set_permission in_session '' no || fail "the permission store refused '' = no"
# The windows the shell shows, one a line: "TITLE<tab>CLASS<tab>CLIENT<tab>FOCUSED<tab>X<tab>Y
# <tab>W<tab>H" (gnome_test_extension, tools/lib.sh), CLIENT wayland or x11, FOCUSED True or False.
shell_windows() {
    in_session gdbus call --session --dest org.gnome.Shell --object-path /io/github/kadrix/Test \
        --method io.github.kadrix.Test.Windows | in_session python3 -c '
import sys
from gi.repository import GLib
for window in GLib.Variant.parse(None, sys.stdin.read(), None, None).unpack()[0]:
    print("\t".join(str(value) for value in window))'
}
# The shell's windows captioned Kadrix.
box_windows() { shell_windows | awk -F '\t' '$1 == "Kadrix"'; }
# What the program could write to: its own folder and the portal's.
written() { files_under "$WORK/app"; files_under "$PICTURES"; }
want="Kadrix: Cannot read the screen. The desktop refused the screenshot."
cp "$(dirname "$0")/../desktops/mutter-input.py" "$WORK/aux/mutter-input.py"
chmod a+r "$WORK/aux/mutter-input.py"
# Started from a terminal, with mutter's X display, and as GNOME's settings daemon starts a
# key's command, without one: the same box either way.
for how in "" -n; do
    note "refused, $([ -z "$how" ] && echo "with DISPLAY" || echo "without an X display")"
    old=$(written)
    run_kadrix -b $how
    wait_until 300 eval '[ -n "$(box_windows)" ] || ! kill -0 "$KADRIX_PID" 2>/dev/null' && [ -n "$(box_windows)" ] ||
        fail "no box was shown: $(own_words "$WORK/aux/err")"
    box=$(box_windows)
    [ "$(echo "$box" | wc -l)" = 1 ] || fail "more than one box: $(echo "$box" | tr '\t\n' ' ;')"
    IFS=$'\t' read -r _ class client _ <<<"$box"
    [ "$class $client" = "kadrix wayland" ] || fail "the box is not a Wayland window of kadrix's: $(echo "$box" | tr '\t' ' ')"
    tops=$(trace_toplevels "$WORK/aux/err")
    [ "$(echo "$tops" | grep -c .)" = 1 ] && [[ $tops == "shown="[0-9]*" destroyed=- title=Kadrix" ]] ||
        fail "the program's toplevels are not the box alone, shown: $(echo "$tops" | tr '\n' ';')"
    note "box: $(echo "$box" | tr '\t' ' '); $tops"
    kill -0 "$KADRIX_PID" 2>/dev/null || fail "the program did not wait for the box"
    # The box's text, written before the box waits.
    [ "$(own_words "$WORK/aux/err")" = "$want" ] || fail "stderr says '$(own_words "$WORK/aux/err")', expected '$want'"
    # Return, once the remote desktop's keyboard has entered the box (mutter-input.py says why).
    rm -f "$WORK/aux/keyboard-in"
    in_session python3 "$WORK/aux/mutter-input.py" "unix:path=$RUNTIME/bus" keys --when "$WORK/aux/keyboard-in" 0xff0d \
        >"$WORK/aux/input.log" 2>&1 &
    input=$!
    track_process "$input"
    wait_until 100 keyboard_entered "$WORK/aux/err" ||
        fail "the remote desktop's keyboard did not enter the box: $(cat "$WORK/aux/input.log")"
    touch "$WORK/aux/keyboard-in"
    wait "$input" || fail "mutter's remote input: $(cat "$WORK/aux/input.log")"
    RUN_RC=0
    wait_until 100 eval '! kill -0 "$KADRIX_PID" 2>/dev/null' || fail "Return did not dismiss the box"
    wait "$KADRIX_PID" || RUN_RC=$?
    [ "$RUN_RC" = 1 ] || fail "the program ended with $RUN_RC, not 1, after the box: $(own_words "$WORK/aux/err")"
    [ "$(written)" = "$old" ] || fail "files changed: $(comm -3 <(echo "$old") <(written) | tr '\n' ' ')"
done
note "ok"
