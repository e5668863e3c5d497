#!/bin/sh
# The portable folder (the Linux archive's layout, as the "portable" component installs
# it) unpacked under a path that the desktop-entry Exec rules must quote and escape, and
# its install-desktop-entry.sh run in a fresh home: twice (the second run changes
# nothing), then with --remove. The entry of the old name that an earlier version of the
# script wrote goes, on either run; one that it did not write stays. Outside a desktop the
# script knows it sets no key and says so; bad options, malformed keys, and a GNOME with no
# session bus to reach are refused (exit code 2, a message) with nothing changed. Then a
# copy under a folder name that every reader of the set-up's commands must be given quoted
# (a space, both quotes, $, a backslash, ";", ",", non-ASCII), its kadrix a stand-in
# that writes down the path it was started by: the entry's Exec, read by GLib as GNOME's
# menu reads it (gio launch), GNOME's custom shortcut, started as gnome-settings-daemon
# starts it, and sway's bindsym line, read by this machine's sway from its configuration
# and Ctrl+Alt+K then pressed (wtype), must each start that kadrix;
# folders whose path no entry can name (a tab, bytes that are not UTF-8, a "%" that GLib
# does not find the program by) are refused.
# (The keys and the permission themselves are tried on the real desktops: tests/desktops/.)
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../../tools/lib.sh"
cleanup_traps

UNPACKED="$WORK/un packed \$HOME's"
cmake --install "$BUILD" --prefix "$UNPACKED" --component portable >"$WORK/install.log" 2>&1 ||
  fail "cmake --install --component portable failed: $(cat "$WORK/install.log")"

expected="kadrix/
kadrix/LICENSE
kadrix/README.md
kadrix/THIRD-PARTY-NOTICES.md
kadrix/icons/
kadrix/icons/hicolor/
$(for n in $ICON_SIZES; do printf 'kadrix/icons/hicolor/%sx%s/\nkadrix/icons/hicolor/%sx%s/apps/\nkadrix/icons/hicolor/%sx%s/apps/kadrix.png\n' $n $n $n $n $n $n; done)
kadrix/install-desktop-entry.sh
kadrix/io.github.kadrix.Kadrix.desktop
kadrix/kadrix"
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
actual=$(listing "$UNPACKED")
[ "$actual" = "$expected" ] ||
  bad "the portable folder differs from the expected one:
$(printf '%s\n' "$expected" >"$WORK/expected"; printf '%s\n' "$actual" | diff "$WORK/expected" - || true)"
check_icons "$UNPACKED/kadrix/icons/hicolor"

HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR"
# A run that goes well says nothing on stderr; one that leaves something of the user's says
# so there (NOTED=1).
# Run outside any desktop session (no desktop named, no bus, no sway), but for what SETUP_ENV
# names (NAME=VALUE words).
setup_run() {
  # shellcheck disable=SC2086 # a word an assignment
  env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CURRENT_DESKTOP -u DBUS_SESSION_BUS_ADDRESS -u SWAYSOCK \
    -u XDG_RUNTIME_DIR HOME="$HOME_DIR" ${SETUP_ENV:-} "$UNPACKED/kadrix/install-desktop-entry.sh" "$@"
}
register() {
  setup_run "$@" >>"$WORK/script.log" 2>"$WORK/script.err" ||
    fail "install-desktop-entry.sh $* failed: $(cat "$WORK/script.log" "$WORK/script.err")"
  cat "$WORK/script.err" >>"$WORK/script.log"
  [ -n "${NOTED:-}" ] || [ ! -s "$WORK/script.err" ] ||
    bad "install-desktop-entry.sh ${*:-(registering)} wrote to stderr: $(cat "$WORK/script.err")"
}
# Every file and folder under the home with its size, mode and modification time.
state() { (cd "$HOME_DIR" && find . -printf '%p %s %m %T@\n' | LC_ALL=C sort); }

applications=$HOME_DIR/.local/share/applications
# The entry of the old name as the script used to write it.
old_entry() {
  mkdir -p "$applications"
  printf '[Desktop Entry]\nType=Application\nName=Kadrix\nExec="/opt/old place/kadrix/kadrix"\nIcon=kadrix\n' \
    >"$applications/kadrix.desktop"
}

old_entry
register
[ ! -e "$applications/kadrix.desktop" ] || bad "registering left the entry of the old name"
grep -q "^No key was set: this desktop is none that this script knows" "$WORK/script.log" ||
  bad "outside a desktop the script did not say that it set no key: $(cat "$WORK/script.log")"
first=$(state)
entry=$applications/io.github.kadrix.Kadrix.desktop
[ -f "$entry" ] || fail "no entry at $entry"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$entry" ||
  bad "the entry does not open org.kde.KWin.ScreenShot2"
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || bad "desktop-file-validate: $out"
# Inside Exec's quotes $ takes a backslash, which the string escaping of the file doubles.
want="Exec=\"$WORK/un packed \\\\\$HOME's/kadrix/kadrix\""
exec_line=$(grep '^Exec=' "$entry")
[ "$exec_line" = "$want" ] || bad "the entry's Exec is
  $exec_line
not
  $want"
check_icons "$HOME_DIR/.local/share/icons/hicolor"
# Everything but Exec is the shipped entry's.
grep -v '^Exec=' "$entry" >"$WORK/entry.rest"
grep -v '^Exec=' "$UNPACKED/kadrix/io.github.kadrix.Kadrix.desktop" | diff - "$WORK/entry.rest" >/dev/null ||
  bad "the entry differs from the shipped one beyond Exec"

register
[ "$(state)" = "$first" ] || bad "the second run changed the home:
$(printf '%s\n' "$first" >"$WORK/first"; state | diff "$WORK/first" - || true)"

# Refused, each with exit code 2, a message naming the fault and nothing changed: "ARGS |
# what the message holds" (GNOME: in a session that names GNOME, with no bus to reach).
while IFS='|' read -r args said; do
  SETUP_ENV=""
  case $args in
    GNOME*) SETUP_ENV="XDG_CURRENT_DESKTOP=ubuntu:GNOME DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus" ;;
  esac
  args=${args#GNOME}
  rc=0
  # shellcheck disable=SC2086 # the options, split
  setup_run $args >"$WORK/refused.out" 2>"$WORK/refused.err" || rc=$?
  [ "$rc" = 2 ] && grep -qF -- "$said" "$WORK/refused.err" ||
    bad "install-desktop-entry.sh $args: exit code $rc, said '$(cat "$WORK/refused.out" "$WORK/refused.err")'; expected 2 and '$said'"
  [ "$(state)" = "$first" ] || bad "install-desktop-entry.sh $args changed the home"
done <<'EOF2'
--bogus |unknown argument "--bogus"
--key |--key needs a key
--key K |"K" is not a key
--key Shift+K |"Shift+K" is not a key
--key Ctrl++K |"Ctrl++K" is not a key
--key Ctrl+Ctrl+K |"Ctrl+Ctrl+K" is not a key
--key Hyper+K |"Hyper+K" is not a key
--key F25 |"F25" is not a key
--key Ctrl+<Alt>k |"Ctrl+<Alt>k" is not a key
--remove --key F12 |--remove takes no other option
GNOME --key Ctrl+Alt+P |no session bus answers
GNOME |no session bus answers
EOF2
SETUP_ENV=""

old_entry
register --remove
left=$(cd "$HOME_DIR" && find . -type f)
[ -z "$left" ] || bad "--remove left files behind: $left"

# A kadrix.desktop of the user's own, for another program, stays through both.
mkdir -p "$applications"
printf '[Desktop Entry]\nType=Application\nName=Kadrix Viewer\nExec=kadrix-viewer %%f\n' >"$applications/kadrix.desktop"
cp "$applications/kadrix.desktop" "$WORK/foreign.desktop"
for args in "" --remove; do
  # shellcheck disable=SC2086 # no argument, or one
  NOTED=1 register $args
  cmp -s "$applications/kadrix.desktop" "$WORK/foreign.desktop" ||
    bad "install-desktop-entry.sh ${args:-(registering)} changed or removed a kadrix.desktop that it did not write"
done
grep -q "left $applications/kadrix.desktop as it is" "$WORK/script.log" ||
  bad "the script did not say that it left the other kadrix.desktop: $(cat "$WORK/script.log")"

# ---- The commands, read as their readers read them ------------------------------------
ODD="$WORK/odd/My Apps/it's \$HOME; a \\ \"q\", ü"
mkdir -p "$ODD"
cp -R "$UNPACKED/kadrix" "$ODD/"
STARTED=$WORK/started/by
mkdir -p "${STARTED%/by}"
printf '#!/bin/sh\nprintf "%%s\\n" "$0" >"%s"\n' "$STARTED" >"$ODD/kadrix/kadrix"
# sway runs as nobody, which must reach the stand-in and write where it says.
chmod -R a+rX "$WORK"
chmod a+w "${STARTED%/by}"
HOME_DIR=$WORK/odd-home
mkdir -p "$HOME_DIR"
odd_setup() {
  env -u XDG_DATA_HOME -u XDG_STATE_HOME -u DBUS_SESSION_BUS_ADDRESS -u SWAYSOCK -u XDG_RUNTIME_DIR \
    HOME="$HOME_DIR" XDG_CURRENT_DESKTOP=$1 "$ODD/kadrix/install-desktop-entry.sh" </dev/null >"$WORK/odd.out" 2>"$WORK/odd.err"
}
# True once the stand-in was started by the path of the odd copy's kadrix.
started_odd() { [ "$(cat "$STARTED" 2>/dev/null)" = "$ODD/kadrix/kadrix" ]; }

odd_setup "" || fail "install-desktop-entry.sh under '$ODD' failed: $(cat "$WORK/odd.out" "$WORK/odd.err")"
entry=$HOME_DIR/.local/share/applications/io.github.kadrix.Kadrix.desktop
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || bad "desktop-file-validate, under '$ODD': $out"
rm -f "$STARTED"
gio launch "$entry" >"$WORK/gio.log" 2>&1 || bad "gio launch of the entry under '$ODD': $(cat "$WORK/gio.log")"
wait_until 100 started_odd ||
  bad "GLib's reading of $(grep '^Exec=' "$entry") started '$(cat "$STARTED" 2>/dev/null)', not the kadrix under '$ODD'"

# GNOME's custom shortcut, set in a session bus of the test's own (GSettings' keyfile
# backend, the permission store started by the bus), read back and started as
# gnome-settings-daemon's media keys start a command: a GAppInfo made from it, launched.
rm -f "$STARTED"
HOME=$HOME_DIR XDG_CONFIG_HOME=$WORK/odd-config GSETTINGS_BACKEND=keyfile STARTED="$STARTED" \
  timeout 60 dbus-run-session -- sh -c '
    env -u XDG_DATA_HOME -u XDG_STATE_HOME -u SWAYSOCK -u XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP=GNOME \
      "$1/kadrix/install-desktop-entry.sh" </dev/null >"$2/odd.out" 2>"$2/odd.err" || exit 1
    command=$(gsettings get org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/kadrix/ command)
    printf "%s\n" "$command" >"$2/gnome-command"
    /usr/bin/python3 -c "
import sys
from gi.repository import Gio, GLib
command = GLib.Variant.parse(None, sys.argv[1]).get_string()
ok, _ = GLib.shell_parse_argv(command)
Gio.AppInfo.create_from_commandline(command, None, Gio.AppInfoCreateFlags.NONE).launch([], None)
" "$command"' sh "$ODD" "$WORK" >"$WORK/gnome.log" 2>&1 ||
  bad "the set-up under '$ODD' on GNOME, or the launch of its shortcut: $(cat "$WORK/odd.err" "$WORK/gnome.log")"
wait_until 100 started_odd ||
  bad "GNOME's shortcut $(cat "$WORK/gnome-command" 2>/dev/null) started '$(cat "$STARTED" 2>/dev/null)', not the kadrix under '$ODD'"

odd_setup sway || fail "install-desktop-entry.sh under '$ODD' in sway failed: $(cat "$WORK/odd.out" "$WORK/odd.err")"
line=$(sed -n 's/^    \(bindsym Ctrl+Alt+k exec .*\)$/\1/p' "$WORK/odd.out")
[ -n "$line" ] || fail "under '$ODD' in sway the set-up printed no bindsym line: $(cat "$WORK/odd.out")"
# Headless sway with the line in its configuration, and the key pressed on a virtual
# keyboard; the command it bound is read from its log for the message.
SWAY_RUN=$(mktemp -d /tmp/kadrix-sway.XXXXXX)
cleanup_push "rm -rf '$SWAY_RUN'"
mkdir -p "$WORK/sway-home"
printf '%s\n' "$line" >"$WORK/sway-home/config"
chown 65534:65534 "$SWAY_RUN" "$WORK/sway-home"
chmod 0700 "$SWAY_RUN"
setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME="$WORK/sway-home" \
  XDG_RUNTIME_DIR="$SWAY_RUN" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -d -c "$WORK/sway-home/config" </dev/null >"$WORK/sway.log" 2>&1 &
track_process $!
wait_until 100 eval 'socket=$(ls "$SWAY_RUN"/sway-ipc.*.sock 2>/dev/null)' || fail "sway made no IPC socket: $(tail -n 20 "$WORK/sway.log")"
wait_until 100 eval 'wayland=$(cd "$SWAY_RUN" && ls wayland-[0-9] 2>/dev/null)' || fail "sway made no Wayland socket: $(tail -n 20 "$WORK/sway.log")"
bound=$(sed -n 's/.* - Bound Ctrl+Alt+k to command `\(.*\)` for device .*/\1/p' "$WORK/sway.log" | tail -n 1)
[ -n "$bound" ] || fail "sway bound nothing to Ctrl+Alt+k from '$line': $(grep -i 'error\|bound' "$WORK/sway.log" | tail -n 5)"
rm -f "$STARTED"
setpriv --reuid=65534 --regid=65534 --clear-groups env -i XDG_RUNTIME_DIR="$SWAY_RUN" WAYLAND_DISPLAY="$wayland" \
  wtype -M ctrl -M alt k -m alt -m ctrl >"$WORK/wtype.log" 2>&1 || bad "wtype: $(cat "$WORK/wtype.log")"
wait_until 100 started_odd ||
  bad "Ctrl+Alt+K, bound by '$line' to '$bound', started '$(cat "$STARTED" 2>/dev/null)', not the kadrix under '$ODD'"

# No entry can name these: refused with the reason, nothing written.
for name in "tab	here" "$(printf 'J\374rgen')" "100%"; do
  rm -rf "$HOME_DIR" "$WORK/refused-copy"
  mkdir -p "$HOME_DIR" "$WORK/refused-copy/$name"
  cp -R "$UNPACKED/kadrix" "$WORK/refused-copy/$name/"
  rc=0
  env -u XDG_CURRENT_DESKTOP HOME="$HOME_DIR" "$WORK/refused-copy/$name/kadrix/install-desktop-entry.sh" </dev/null \
    >"$WORK/refused.out" 2>"$WORK/refused.err" || rc=$?
  [ "$rc" = 1 ] && grep -qE "which a desktop entry cannot name|cannot find the program that a desktop entry names" "$WORK/refused.err" && [ -z "$(cd "$HOME_DIR" && find . -type f)" ] ||
    bad "a folder '$name': exit code $rc, said '$(cat "$WORK/refused.out" "$WORK/refused.err")', wrote $(cd "$HOME_DIR" && find . -type f)"
done
finish
