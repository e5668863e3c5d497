#!/bin/sh
# The class library's folders from the bottom up, and the rule that keeps them so: a file
# includes its own folder's headers and those of folders below its own, never one above or
# beside it (the readers, all on one level, never see each other). Prints the include graph
# between folders (each edge with the number of includes that make it) and fails, naming
# every file that breaks the rule.
# Usage: tools/layers.sh [SOURCE-ROOT]
set -eu
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT/vcl"

# folder level: what it holds
LEVELS='
. 0 the portable class library and the roles each platform fills (Platform.h, WinApi.h)
posix 1 the system services of Linux: files, clock, locale, error domains, the run'"'"'s end
win32 1 the Windows code
elf 1 the resources compiled into the Linux program
screen 2 what a screen reader offers and its pure helpers: geometry, deep colour, PNG files
dbus 2 the D-Bus client that the portal and KWin share
wayland 3 reader: a Wayland compositor'"'"'s own copy of an output
portal 3 reader: the desktop portal'"'"'s screenshot
kwin 3 reader: KWin'"'"'s screenshot interface
mutter 3 GNOME'"'"'s display configuration: which monitor is primary
x11 3 reader: the X server (and its connection, which the windows share)
desktop 4 the one choice among the readers
gdi 5 the Windows drawing interface over the chosen reader
fltk 5 the windows and the message box
'

level_of() {
  printf '%s\n' "$LEVELS" | awk -v f="$1" '$1 == f { print $2; found = 1 } END { if (!found) print "" }'
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
find . -name '*.h' -o -name '*.cpp' -o -name '*.c' | sort | while read -r file; do
  from=$(dirname "$file" | sed 's|^\./||; s|/.*||')
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" | while read -r header; do
    target=$(cd "$(dirname "$file")" && realpath -m --relative-to="$ROOT/vcl" "$header")
    case $target in ../*) continue ;; esac
    [ -e "$ROOT/vcl/$target" ] || continue # made by the build (protocol code)
    to=$(dirname "$target" | sed 's|/.*||')
    printf '%s %s %s\n' "$from" "$to" "${file#./}"
  done
done >"$edges"

status=0
echo "Folders of vcl/, bottom up:"
printf '%s\n' "$LEVELS" | awk 'NF { name = $1; lvl = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); printf "  %d  %-8s %s\n", lvl, name, $0 }'
echo "Includes between folders (from -> to: includes):"
awk '$1 != $2 { n[$1 " -> " $2]++ } END { for (e in n) printf "  %s: %d\n", e, n[e] }' "$edges" | sort

while read -r from to file; do
  [ "$from" = "$to" ] && continue
  lf=$(level_of "$from")
  lt=$(level_of "$to")
  if [ -z "$lf" ] || [ -z "$lt" ]; then
    echo "vcl/$file: folder ${from}/ or ${to}/ has no level in tools/layers.sh" >&2
    status=1
  elif [ "$lt" -ge "$lf" ]; then
    echo "vcl/$file includes ${to}/, which is not below ${from}/ (levels $lt and $lf)" >&2
    status=1
  fi
done <"$edges"
[ "$status" = 0 ] && echo "No folder includes one above or beside it."
exit "$status"
