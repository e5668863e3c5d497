#!/bin/sh
# Sets this unpacked copy of Kadrix up for the user, in one step: a desktop entry in the
# application menu that starts the kadrix beside this script, its icons, and then, for the
# desktop it runs on, a key that takes a picture:
#   - GNOME: a custom shortcut (gnome-settings-daemon's media keys), and, with the user's
#     consent, the screenshot permission for Kadrix's id in the desktop portal's store:
#     GNOME 48 and later ask only for the program in focus, so a kadrix started by a key
#     would be refused without it;
#   - KDE Plasma: a global shortcut for the desktop entry, through KDE's shortcut service,
#     as System Settings makes one;
#   - sway and other compositors: the line for the user's own configuration, printed.
# A key that something else holds is never taken: the script says what holds it and
# changes nothing. What it added beyond the entry and icons (the shortcut, the permission)
# is listed in a state file, so that --remove takes out that and nothing of the user's.
# Running it again changes nothing; move the folder and run it again to follow it.
#
# The entry is named after the application id, io.github.kadrix.Kadrix: the desktop portal
# knows a program outside a sandbox by the entry of that name, and KDE's shortcut and
# screenshot services find it by it. An entry of the old name, kadrix.desktop, that an
# earlier version of this script wrote goes; one that it did not write stays.
#
#     ./install-desktop-entry.sh [--key KEY] [--allow-screenshots]   set up
#     ./install-desktop-entry.sh --remove                           take it all out again
set -eu

PROG=install-desktop-entry.sh
HERE=$(cd -P "$(dirname "$0")" && pwd)
DATA=${XDG_DATA_HOME:-$HOME/.local/share}
APP_ID=io.github.kadrix.Kadrix
NAME=$APP_ID.desktop
ENTRY=$DATA/applications/$NAME
OLD_ENTRY=$DATA/applications/kadrix.desktop
ICONS=$DATA/icons/hicolor
SIZES="16 24 32 48 64 128 256"
STATE=${XDG_STATE_HOME:-$HOME/.local/state}/kadrix/setup
# A key that GNOME, Plasma and sway all leave free as they come.
DEFAULT_KEY=Ctrl+Alt+K

MEDIA_KEYS=org.gnome.settings-daemon.plugins.media-keys
GNOME_PATH=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/kadrix/
GNOME_BINDING=$MEDIA_KEYS.custom-keybinding:$GNOME_PATH
KDE_ACTION="['$NAME', '_launch', 'Kadrix', 'Kadrix']"

usage() {
  cat <<EOF
usage: $PROG [--key KEY] [--allow-screenshots]
       $PROG --remove

Puts Kadrix into the application menu and gives it a key ($DEFAULT_KEY unless --key
names another, such as Ctrl+Alt+P, Super+Shift+S or F12) on GNOME and KDE Plasma, or
prints the line for sway's configuration. On GNOME it asks whether Kadrix may take
screenshots without asking each time; --allow-screenshots answers yes beforehand.
--remove takes out everything it added.
EOF
}

fail() {
  printf '%s\n' "$PROG: $*" >&2
  exit 1
}
usage_error() {
  printf '%s\n' "$PROG: $*" >&2
  printf '%s\n' "Try '$PROG --help'." >&2
  exit 2
}

remove=0 allow=0 key=""
while [ $# -gt 0 ]; do
  case $1 in
    --remove) remove=1 ;;
    --allow-screenshots) allow=1 ;;
    --key)
      [ $# -ge 2 ] || usage_error "--key needs a key, such as $DEFAULT_KEY"
      key=$2
      shift
      ;;
    --key=*) key=${1#--key=} ;;
    -h | --help)
      usage
      exit 0
      ;;
    *) usage_error "unknown argument \"$1\"" ;;
  esac
  shift
done
[ "$remove" = 0 ] || [ "$allow$key" = 0 ] || usage_error "--remove takes no other option"

# ---- The key -------------------------------------------------------------------------
# KEY is modifiers and one key joined by "+": Ctrl, Alt, Shift, Super (or Meta), and a
# letter, a digit, F1 to F24, Print, Pause, Insert, Delete, Home, End, Page_Up or
# Page_Down. It is written for each desktop: KEY_SHOWN (Ctrl+Alt+K), KEY_GNOME
# (<Control><Alt>k), KEY_QT (Qt's key code with its modifier bits, which KDE's service
# takes), KEY_SWAY (Ctrl+Alt+k), and KEY_MATCH (ctrl+alt+k, the form keys are compared in).
parse_key() {
  rest=$1 mods=" "
  case $rest in '' | *+ | *++* | *[!A-Za-z0-9_+]*) return 1 ;; esac
  while :; do
    case $rest in
      *+*) part=${rest%%+*} rest=${rest#*+} ;;
      *) break ;;
    esac
    case $(printf '%s' "$part" | tr '[:upper:]' '[:lower:]') in
      ctrl | control) m=ctrl ;;
      alt) m=alt ;;
      shift) m="shift" ;;
      super | meta) m=super ;;
      *) return 1 ;;
    esac
    case $mods in *" $m "*) return 1 ;; esac
    mods="$mods$m "
  done
  lower=$(printf '%s' "$rest" | tr '[:upper:]' '[:lower:]')
  case $lower in
    [a-z])
      shown=$(printf '%s' "$rest" | tr '[:lower:]' '[:upper:]') gnome=$lower sway=$lower
      code=$(printf '%d' "'$shown")
      ;;
    [0-9]) shown=$rest gnome=$rest sway=$rest code=$(printf '%d' "'$rest") ;;
    f[1-9] | f1[0-9] | f2[0-4])
      shown=F${lower#f} gnome=$shown sway=$shown code=$((0x01000030 + ${lower#f} - 1))
      ;;
    print) shown=Print code=$((0x01000009)) ;;
    pause) shown=Pause code=$((0x01000008)) ;;
    insert) shown=Insert code=$((0x01000006)) ;;
    delete) shown=Delete code=$((0x01000007)) ;;
    home) shown=Home code=$((0x01000010)) ;;
    end) shown=End code=$((0x01000011)) ;;
    page_up) shown=Page_Up code=$((0x01000016)) ;;
    page_down) shown=Page_Down code=$((0x01000017)) ;;
    *) return 1 ;;
  esac
  case $lower in [a-z0-9]) gnome=$lower sway=$lower ;; f*) ;; *) gnome=$shown sway=$shown ;; esac
  # A letter or digit alone, or with Shift alone, would be taken from typing.
  case $lower$mods in
    [a-z0-9]" " | [a-z0-9]" shift ") return 1 ;;
  esac
  KEY_SHOWN="" KEY_GNOME="" KEY_SWAY="" KEY_MATCH="" KEY_QT=$code
  for m in ctrl alt shift super; do
    case $mods in *" $m "*) ;; *) continue ;; esac
    case $m in
      ctrl) KEY_SHOWN=${KEY_SHOWN}Ctrl+ KEY_GNOME="$KEY_GNOME<Control>" KEY_SWAY=${KEY_SWAY}Ctrl+ KEY_QT=$((KEY_QT | 0x04000000)) ;;
      alt) KEY_SHOWN=${KEY_SHOWN}Alt+ KEY_GNOME="$KEY_GNOME<Alt>" KEY_SWAY=${KEY_SWAY}Alt+ KEY_QT=$((KEY_QT | 0x08000000)) ;;
      shift) KEY_SHOWN=${KEY_SHOWN}Shift+ KEY_GNOME="$KEY_GNOME<Shift>" KEY_SWAY=${KEY_SWAY}Shift+ KEY_QT=$((KEY_QT | 0x02000000)) ;;
      super) KEY_SHOWN=${KEY_SHOWN}Super+ KEY_GNOME="$KEY_GNOME<Super>" KEY_SWAY=${KEY_SWAY}Mod4+ KEY_QT=$((KEY_QT | 0x10000000)) ;;
    esac
    KEY_MATCH=$KEY_MATCH$m+
  done
  KEY_SHOWN=$KEY_SHOWN$shown KEY_GNOME=$KEY_GNOME$gnome KEY_SWAY=$KEY_SWAY$sway
  KEY_MATCH=$(printf '%s' "$KEY_MATCH$gnome" | tr '[:upper:]' '[:lower:]')
}

# The accelerators in GNOME's settings values (GVariant strings, one a line, as
# "<Primary><Alt>k") in the form KEY_MATCH has.
gnome_match() {
  awk '{
    a = $0; split("", has)
    while (match(a, /^<[^>]*>/)) {
      m = tolower(substr(a, 2, RLENGTH - 2)); a = substr(a, RLENGTH + 1)
      if (m == "primary" || m == "control" || m == "ctl") m = "ctrl"
      else if (m == "mod1") m = "alt"
      else if (m == "mod4") m = "super"
      has[m] = 1
    }
    out = ""
    n = split("ctrl alt shift super meta hyper", order, " ")
    for (i = 1; i <= n; i++) if (order[i] in has) { out = out order[i] "+"; delete has[order[i]] }
    for (m in has) out = out m "+"
    print out tolower(a)
  }'
}

# The strings of a GVariant value as gsettings and gdbus print it, one a line (the values
# read here hold no quotes of their own).
gvariant_strings() { grep -o "'[^']*'" | sed "s/^'//; s/'\$//"; }

# A string as a GVariant literal, in double quotes.
gvariant_string() { printf '"%s"' "$(printf '%s' "$1" | sed 's/[\\"]/\\&/g')"; }

# A word for sh and for GLib's command lines alike, which both take single quotes.
shell_quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

# ---- The session ---------------------------------------------------------------------
# The desktop, by XDG_CURRENT_DESKTOP, else by what answers on the session bus or sway's
# socket: gnome, kde, sway, other (a compositor of its own configuration) or none.
bus_call() { gdbus call --session --timeout 10 "$@"; }
bus_has() {
  bus_call --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
have() { command -v "$1" >/dev/null 2>&1; }

# The session bus, where the session's runtime folder holds it and no address is named.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  export DBUS_SESSION_BUS_ADDRESS
fi
bus_ok() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && have gdbus &&
    bus_call --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetId >/dev/null 2>&1
}
no_bus() {
  if ! have gdbus; then
    fail "$1 needs gdbus (GLib's tools: libglib2.0-bin on Debian and Ubuntu, glib2 elsewhere)"
  fi
  printf '%s\n' "$PROG: for $1: no session bus answers (DBUS_SESSION_BUS_ADDRESS: ${DBUS_SESSION_BUS_ADDRESS:-not set}). Run this in a terminal of the desktop's session; nothing was changed." >&2
  exit 2
}

desktop=""
for d in $(printf '%s' "${XDG_CURRENT_DESKTOP:-}" | tr ':' ' '); do
  case $(printf '%s' "$d" | tr '[:upper:]' '[:lower:]') in
    gnome) desktop=gnome ;;
    kde) desktop=kde ;;
    sway) desktop=sway ;;
    wlroots | labwc | hyprland | river | wayfire | niri | hikari | cage) desktop=other ;;
    *) continue ;;
  esac
  break
done
if [ -z "$desktop" ]; then
  if [ -n "${SWAYSOCK:-}" ]; then
    desktop=sway
  elif bus_ok && bus_has org.gnome.Shell; then
    desktop=gnome
  elif bus_ok && bus_has org.kde.kglobalaccel; then
    desktop=kde
  else
    desktop=none
  fi
fi

# ---- GNOME ---------------------------------------------------------------------------
gnome_list() { gsettings get "$MEDIA_KEYS" custom-keybindings | gvariant_strings; }
gnome_set_list() { # paths, one a line
  gsettings set "$MEDIA_KEYS" custom-keybindings \
    "$(awk 'BEGIN { s = "" } NF { s = s (s == "" ? "" : ", ") "'\''" $0 "'\''" } END { print (s == "" ? "@as []" : "[" s "]") }')"
}
gnome_command() { shell_quote "$(printf '%s' "$HERE/kadrix" | sed 's/%/%%/g')"; }

# What holds KEY_MATCH in GNOME's keybindings, but for Kadrix's own shortcut: nothing, or
# a line naming it.
gnome_holder() {
  gsettings list-recursively | awk -v want="$KEY_MATCH" '
    $1 ~ /keybindings|media-keys/ { print $1 "\t" $2 "\t" substr($0, length($1 " " $2 " ") + 1) }' |
    while IFS="$(printf '\t')" read -r schema k value; do
      if printf '%s\n' "$value" | gvariant_strings | gnome_match | grep -qxF "$KEY_MATCH"; then
        printf '%s\n' "GNOME's shortcut \"$k\" ($schema)"
      fi
    done
  gnome_list | while read -r path; do
    [ "$path" != "$GNOME_PATH" ] || continue
    binding=$(gsettings get "$MEDIA_KEYS.custom-keybinding:$path" binding | gvariant_strings)
    if printf '%s\n' "$binding" | gnome_match | grep -qxF "$KEY_MATCH"; then
      printf '%s\n' "the custom shortcut $(gsettings get "$MEDIA_KEYS.custom-keybinding:$path" name) ($path)"
    fi
  done
}

gnome_key() {
  cmd=$(gnome_command)
  changed=""
  for field in name:Kadrix "command:$cmd" "binding:$KEY_GNOME"; do
    want=$(gvariant_string "${field#*:}")
    now=$(gsettings get "$GNOME_BINDING" "${field%%:*}")
    # gsettings prints strings in single quotes where they hold none, else in double ones.
    [ "$(printf '%s\n' "$now" | sed "s/^'\(.*\)'\$/\1/; s/^\"\(.*\)\"\$/\1/; s/\\\\\\(.\\)/\\1/g")" = "${field#*:}" ] && continue
    gsettings set "$GNOME_BINDING" "${field%%:*}" "$want"
    changed=1
  done
  if ! gnome_list | grep -qxF "$GNOME_PATH"; then
    { gnome_list; printf '%s\n' "$GNOME_PATH"; } | gnome_set_list
    changed=1
  fi
  remember gnome-shortcut
  if [ -n "$changed" ]; then
    printf '%s\n' "$KEY_SHOWN takes a picture: a custom shortcut in GNOME's keyboard settings."
  else
    printf '%s\n' "$KEY_SHOWN takes a picture (GNOME's custom shortcut, already there)."
  fi
}

gnome_remove_key() {
  if gnome_list | grep -qxF "$GNOME_PATH"; then
    gnome_list | grep -vxF "$GNOME_PATH" | gnome_set_list
  fi
  gsettings reset-recursively "$GNOME_BINDING"
  printf '%s\n' "Took out GNOME's custom shortcut for Kadrix."
}

# ---- The screenshot permission (the desktop portal's store) -------------------------
store_call() {
  method=$1
  shift
  bus_call --dest org.freedesktop.impl.portal.PermissionStore --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method "org.freedesktop.impl.portal.PermissionStore.$method" "$@"
}
# True when the store holds yes for Kadrix's id; the store's table may not exist yet.
store_allows() {
  if ! answer=$(store_call Lookup screenshot screenshot 2>&1); then
    case $answer in
      *NotFound*) return 1 ;;
      *) fail "the desktop portal's permission store does not answer: $answer" ;;
    esac
  fi
  printf '%s\n' "$answer" | grep -qF "'$APP_ID': ['yes']"
}

permission() {
  if store_allows; then
    printf '%s\n' "Kadrix may take screenshots without asking each time."
    return 0
  fi
  if [ "$allow" = 0 ]; then
    if [ -t 0 ]; then
      printf 'Allow Kadrix to take screenshots of the screen without asking each time? [y/N] '
      read -r answer || answer=""
      case $answer in [yY] | [yY][eE][sS]) allow=1 ;; esac
    fi
  fi
  if [ "$allow" = 0 ]; then
    printf '%s\n' "Kadrix may not yet take screenshots started by its key: GNOME asks only for the program in focus."
    printf '%s\n' "To allow it: $(shell_quote "$HERE/$PROG") --allow-screenshots"
    return 0
  fi
  store_call SetPermission screenshot true screenshot "$APP_ID" "['yes']" >/dev/null ||
    fail "the desktop portal's permission store refused the permission"
  remember permission
  printf '%s\n' "Kadrix may take screenshots without asking each time (the desktop portal's permission for $APP_ID)."
}

remove_permission() {
  # Only while it is still the yes that was given here.
  if store_allows; then
    store_call DeletePermission screenshot screenshot "$APP_ID" >/dev/null ||
      fail "the desktop portal's permission store did not take out Kadrix's permission"
    printf '%s\n' "Took out Kadrix's screenshot permission."
  fi
}

# ---- KDE Plasma ----------------------------------------------------------------------
kde_call() {
  method=$1
  shift
  bus_call --dest org.kde.kglobalaccel --object-path /kglobalaccel --method "org.kde.KGlobalAccel.$method" "$@"
}
# A key sequence as KDE's service takes it: up to four keys, unused ones 0.
kde_sequence() { printf '%s\n' "[$1, 0, 0, 0]"; }

# What holds the key, but for Kadrix's own shortcut: nothing, or a line naming it.
kde_holder() {
  holder=$(kde_call actionList "($(kde_sequence "$KEY_QT"),)" 2>&1) ||
    fail "KDE's shortcut service does not answer: $holder"
  # (['component', 'action', 'Component name', 'Action name'],)
  # shellcheck disable=SC2046 # one word a string, its spaces kept as \037
  set -- $(printf '%s\n' "$holder" | gvariant_strings | tr ' ' '\037')
  [ $# -ge 4 ] || return 0
  [ "$1" != "$NAME" ] || return 0
  printf '%s\n' "\"$(printf '%s' "$4" | tr '\037' ' ')\" of $(printf '%s' "$3" | tr '\037' ' ')"
}

kde_keys() { kde_call shortcutKeys "$KDE_ACTION" 2>/dev/null | grep -o '\[[0-9][0-9, ]*\]' | sed 's/[][]//g; s/, 0//g'; }

kde_key() {
  if [ "$(kde_keys)" = "$KEY_QT" ]; then
    remember kde-shortcut
    printf '%s\n' "$KEY_SHOWN takes a picture (Plasma's global shortcut, already there)."
    return 0
  fi
  # As System Settings does: the service reads the desktop entry once its component is
  # registered, then takes the key as another program's.
  kde_call doRegister "$KDE_ACTION" >/dev/null
  kde_call setForeignShortcutKeys "$KDE_ACTION" "[($(kde_sequence "$KEY_QT"),)]" >/dev/null
  [ "$(kde_keys)" = "$KEY_QT" ] || fail "KDE's shortcut service did not take $KEY_SHOWN for Kadrix"
  remember kde-shortcut
  printf '%s\n' "$KEY_SHOWN takes a picture: a global shortcut in Plasma's settings (Shortcuts, Kadrix)."
}

kde_remove_key() {
  kde_call unregister "$NAME" _launch >/dev/null
  printf '%s\n' "Took out Plasma's global shortcut for Kadrix."
}

# ---- sway ----------------------------------------------------------------------------
# sway's configuration as it was loaded (from sway itself where it answers, else the first
# file sway reads), with the files it includes.
sway_config() {
  if [ -n "${SWAYSOCK:-}" ] && have swaymsg && swaymsg -p -t get_config 2>/dev/null; then
    :
  else
    for f in "$HOME/.sway/config" "${XDG_CONFIG_HOME:-$HOME/.config}/sway/config" /etc/sway/config; do
      [ -r "$f" ] || continue
      cat "$f"
      break
    done
  fi | tee "$tmp/sway-config"
  sed -n 's/^[[:space:]]*include[[:space:]]\{1,\}//p' "$tmp/sway-config" |
    sed "s|^~/|$HOME/|; s|\$HOME|$HOME|g; s|\$XDG_CONFIG_HOME|${XDG_CONFIG_HOME:-$HOME/.config}|g" |
    while read -r pattern; do
      # shellcheck disable=SC2086 # a file pattern
      for f in $pattern; do [ -r "$f" ] && cat "$f"; done
    done
}

# The bindsym line that binds KEY_MATCH outside a mode, or nothing.
sway_holder() {
  sway_config | awk -v want="$KEY_MATCH" '
    { sub(/^[ \t]+/, "") }
    /^set[ \t]+\$/ { name = $2; v = $0; sub(/^set[ \t]+[^ \t]+[ \t]+/, "", v); vars[name] = v; next }
    /^mode[ \t].*\{[ \t]*$/ { depth++; next }
    /^\}/ { if (depth) depth--; next }
    depth == 0 && $1 == "bindsym" {
      for (i = 2; i <= NF && $i ~ /^--/; i++) ;
      combo = $i
      for (v in vars) gsub("\\" v, vars[v], combo)
      n = split(tolower(combo), part, "+"); split("", has); out = ""
      for (j = 1; j < n; j++) {
        m = part[j]
        if (m == "control") m = "ctrl"; else if (m == "mod1") m = "alt"; else if (m == "mod4") m = "super"
        has[m] = 1
      }
      k = split("ctrl alt shift super", order, " ")
      for (j = 1; j <= k; j++) if (order[j] in has) { out = out order[j] "+"; delete has[order[j]] }
      for (m in has) out = out m "+"
      if (out part[n] == want) { print "the line \"" $0 "\" of sway'"'"'s configuration"; exit }
    }'
}

# The path as sway's configuration must hold it for sh to get it whole. Two readers of
# sway's take the line before sh does: the configuration file's (a backslash escapes the
# character after it, "$$" is one "$"), then, when the key is pressed, the command's (once
# more "$$" is one "$", and a command of one word in quotes loses them); both take a
# backslash for an escape also inside quotes. So the first "/" stays bare and the rest goes
# in single quotes, each ' in it written "'" and each \ written "\\" (sh's double quotes,
# the backslashes doubled for the file's reader), each $ as $$$$. A path of plain
# characters is written as it is.
sway_word() {
  case $1 in
    *[!A-Za-z0-9/._+-]*) ;;
    *)
      printf '%s' "$1"
      return
      ;;
  esac
  printf "/'%s'" "$(printf '%s' "${1#/}" |
    sed -e "s/'/'\"'\"'/g" -e 's/\\/'\''"\\\\\\\\"'\''/g' -e 's/\$/$$$$/g')"
}

sway_key() {
  line="bindsym $KEY_SWAY exec $(sway_word "$HERE/kadrix")"
  printf '%s\n' "For a key in sway, add this line to ${XDG_CONFIG_HOME:-~/.config}/sway/config, then reload sway (swaymsg reload):"
  printf '%s\n' "    $line"
}

# ---- Files ---------------------------------------------------------------------------
# Files are replaced only when their content differs, so that a second run leaves every
# file (and its time stamp) as it was.
put() { # source target
  if ! cmp -s "$1" "$2"; then
    mkdir -p "$(dirname "$2")"
    t=$(mktemp "$2.XXXXXX")
    cat "$1" >"$t"
    chmod 644 "$t"
    mv -f "$t" "$2"
  fi
}

# What this script added beyond the entry and icons, a word a line: gnome-shortcut,
# kde-shortcut, permission.
added() { [ -f "$STATE" ] && grep -qx "$1" "$STATE"; }
remember() {
  added "$1" && return 0
  { [ ! -f "$STATE" ] || cat "$STATE"; printf '%s\n' "$1"; } >"$tmp/state"
  put "$tmp/state" "$STATE"
}
forget() {
  [ -f "$STATE" ] || return 0
  grep -vx "$1" "$STATE" >"$tmp/state" || true
  if [ -s "$tmp/state" ]; then put "$tmp/state" "$STATE"; else rm -f "$STATE"; fi
}

# Removes the entry of the old name when this script wrote it: Kadrix's, starting a kadrix
# by its absolute path in quotes.
remove_old_entry() {
  [ -e "$OLD_ENTRY" ] || return 0
  if grep -qx 'Name=Kadrix' "$OLD_ENTRY" && grep -q '^Exec="/.*/kadrix"$' "$OLD_ENTRY"; then
    rm -f "$OLD_ENTRY"
  else
    printf '%s\n' "$PROG: left $OLD_ENTRY as it is: this script did not write it" >&2
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ---- --remove ------------------------------------------------------------------------
if [ "$remove" = 1 ]; then
  if added gnome-shortcut || added kde-shortcut || added permission; then
    bus_ok || no_bus "taking out Kadrix's key and permission"
  fi
  if added kde-shortcut; then
    kde_remove_key
    forget kde-shortcut
  fi
  if added gnome-shortcut; then
    gnome_remove_key
    forget gnome-shortcut
  fi
  if added permission; then
    remove_permission
    forget permission
  fi
  rm -f "$ENTRY"
  remove_old_entry
  for n in $SIZES; do rm -f "$ICONS/${n}x$n/apps/kadrix.png"; done
  printf '%s\n' "Kadrix is out of the menu."
  exit 0
fi

# ---- Set up: every check first, so that a refusal changes nothing --------------------
parse_key "${key:-$DEFAULT_KEY}" ||
  usage_error "\"$key\" is not a key: write modifiers and a key joined by +, such as $DEFAULT_KEY, Super+Shift+S or F12 (a letter or digit needs Ctrl, Alt or Super)"
[ -x "$HERE/kadrix" ] || fail "no kadrix beside this script in $HERE"
[ -f "$HERE/$NAME" ] || fail "no $NAME beside this script in $HERE"
case $HERE in
  *'
'*) fail "the folder's path holds a line break, which a desktop entry cannot name: $HERE" ;;
esac
# A desktop entry's values and GNOME's settings are UTF-8 text without control characters:
# a path of other bytes can be written into neither, whatever its quoting.
[ "$(printf '%s' "$HERE" | LC_ALL=C tr -d '\001-\037\177')" = "$HERE" ] ||
  fail "the folder's path holds a control character (such as a tab), which a desktop entry cannot name: rename the folder. $HERE"
# GLib (GNOME's menu, its portal) finds an entry's program by its Exec's first word before
# a "%%" there becomes "%": the program of a folder with a "%" is never found.
case $HERE in
  *%*) fail "the folder's path holds a \"%\", with which GLib (GNOME's menu, the desktop portal) cannot find the program that a desktop entry names: rename the folder. $HERE" ;;
esac
! have iconv || printf '%s' "$HERE" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 ||
  fail "the folder's path is not UTF-8 text, which a desktop entry cannot name: rename the folder. $(printf '%s' "$HERE" | LC_ALL=C tr -c '\040-\176' '?')"

case $desktop in
  gnome)
    bus_ok || no_bus "GNOME's shortcut and permission"
    have gsettings || fail "GNOME's shortcut needs gsettings (GLib's tools)"
    gsettings list-keys "$MEDIA_KEYS" >/dev/null 2>&1 ||
      fail "GNOME's media keys settings ($MEDIA_KEYS) are not installed: is gnome-settings-daemon?"
    holder=$(gnome_holder | head -n 1)
    ;;
  kde)
    bus_ok || no_bus "Plasma's shortcut"
    bus_has org.kde.kglobalaccel || fail "KDE's shortcut service (org.kde.kglobalaccel) does not answer on the session bus"
    holder=$(kde_holder)
    ;;
  sway) holder=$(sway_holder) ;;
  *) holder="" ;;
esac
if [ "$allow" = 1 ] && [ "$desktop" != gnome ]; then
  bus_ok || no_bus "the screenshot permission"
fi
[ -z "$holder" ] ||
  fail "$KEY_SHOWN is taken by $holder, and stays so. Pick another key with --key KEY (such as Ctrl+Alt+P). Nothing was changed."

# ---- Set up --------------------------------------------------------------------------
# Exec's rules: the path goes in double quotes, inside which \ " ` and $ take a backslash;
# a literal % is written %%. The key's value is then a desktop-entry string, in which each
# backslash is doubled once more.
exec_path=$(printf '%s\n' "$HERE/kadrix" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
exec_line="Exec=\"$exec_path\""
# awk reads the replacement from the environment: its -v would take backslashes as escapes.
EXEC_LINE=$exec_line awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
  "$HERE/$NAME" >"$tmp/entry"
put "$tmp/entry" "$ENTRY"
remove_old_entry
for n in $SIZES; do
  put "$HERE/icons/hicolor/${n}x$n/apps/kadrix.png" "$ICONS/${n}x$n/apps/kadrix.png"
done
printf '%s\n' "Kadrix is in the menu: $ENTRY starts $HERE/kadrix"

case $desktop in
  gnome)
    gnome_key
    permission
    ;;
  kde)
    kde_key
    [ "$allow" = 0 ] || permission
    ;;
  sway)
    sway_key
    [ "$allow" = 0 ] || permission
    ;;
  *)
    printf '%s\n' "No key was set: this desktop is none that this script knows (GNOME, KDE Plasma, sway). Bind a key to $(shell_quote "$HERE/kadrix") in its settings."
    [ "$allow" = 0 ] || permission
    ;;
esac
