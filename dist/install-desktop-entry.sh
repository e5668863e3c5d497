#!/bin/sh
# Puts this unpacked copy of Kadrix into the user's application menu: a desktop entry that
# starts the kadrix beside this script, and its icons in the user's icon theme. Running it
# again changes nothing; move the folder and run it again to follow it.
#
# The entry is named after the application id, io.github.kadrix.Kadrix: the desktop portal
# knows a program outside a sandbox by the entry of that name, and asks the user about it by
# its name. An entry of the old name, kadrix.desktop, that an earlier version of this script
# wrote goes; one that it did not write stays.
#
#     ./install-desktop-entry.sh            register
#     ./install-desktop-entry.sh --remove   take the entry and the icons out again
set -eu

HERE=$(cd -P "$(dirname "$0")" && pwd)
DATA=${XDG_DATA_HOME:-$HOME/.local/share}
NAME=io.github.kadrix.Kadrix.desktop
ENTRY=$DATA/applications/$NAME
OLD_ENTRY=$DATA/applications/kadrix.desktop
ICONS=$DATA/icons/hicolor
SIZES="16 24 32 48 64 128 256"

fail() {
  echo "install-desktop-entry.sh: $*" >&2
  exit 1
}

# Removes the entry of the old name when this script wrote it: Kadrix's, starting a kadrix
# by its absolute path in quotes.
remove_old_entry() {
  [ -e "$OLD_ENTRY" ] || return 0
  if grep -qx 'Name=Kadrix' "$OLD_ENTRY" && grep -q '^Exec="/.*/kadrix"$' "$OLD_ENTRY"; then
    rm -f "$OLD_ENTRY"
  else
    echo "install-desktop-entry.sh: left $OLD_ENTRY as it is: this script did not write it" >&2
  fi
}

case ${1:-} in
  --remove)
    rm -f "$ENTRY"
    remove_old_entry
    for n in $SIZES; do rm -f "$ICONS/${n}x$n/apps/kadrix.png"; done
    exit 0
    ;;
  "") ;;
  *) fail "unknown argument \"$1\" (use no argument to register, --remove to undo)" ;;
esac

[ -x "$HERE/kadrix" ] || fail "no kadrix beside this script in $HERE"
[ -f "$HERE/$NAME" ] || fail "no $NAME beside this script in $HERE"
case $HERE in
  *'
'*) fail "the folder's path holds a line break, which a desktop entry cannot name: $HERE" ;;
esac

# Exec's rules: the path goes in double quotes, inside which \ " ` and $ take a backslash;
# a literal % is written %%. The key's value is then a desktop-entry string, in which each
# backslash is doubled once more.
exec_path=$(printf '%s\n' "$HERE/kadrix" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
exec_line="Exec=\"$exec_path\""

# Files are replaced only when their content differs, so that a second run leaves every
# file (and its time stamp) as it was.
put() { # source target
  if ! cmp -s "$1" "$2"; then
    mkdir -p "$(dirname "$2")"
    tmp=$(mktemp "$2.XXXXXX")
    cat "$1" >"$tmp"
    chmod 644 "$tmp"
    mv -f "$tmp" "$2"
  fi
}

entry=$(mktemp)
trap 'rm -f "$entry"' EXIT
# awk reads the replacement from the environment: its -v would take backslashes as escapes.
EXEC_LINE=$exec_line awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
  "$HERE/$NAME" >"$entry"
put "$entry" "$ENTRY"
remove_old_entry
for n in $SIZES; do
  put "$HERE/icons/hicolor/${n}x$n/apps/kadrix.png" "$ICONS/${n}x$n/apps/kadrix.png"
done
echo "Kadrix is in the menu: $ENTRY starts $HERE/kadrix"
