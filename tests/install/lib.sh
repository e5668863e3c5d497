# Shared by the install checks (sourced, sh). Arguments: BUILD WORK.
set -eu
BUILD=$1
WORK=$2
ERRORS=0

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Records a failed check and goes on, so that one run reports every broken file.
bad() {
  echo "FAIL: $*" >&2
  ERRORS=$((ERRORS + 1))
}

finish() {
  [ "$ERRORS" -eq 0 ] || fail "$ERRORS check(s) failed"
  echo "ok"
}

# Everything under DIR, one relative path a line, folders marked with a trailing slash.
listing() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P\n' | LC_ALL=C sort)
}

# The width and height a PNG file states in its header, as "WxH".
png_size() {
  [ "$(od -An -c -j1 -N3 "$1" | tr -d ' ')" = PNG ] || { echo "not a PNG"; return; }
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ printf "%dx%d\n", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}

ICON_SIZES="16 24 32 48 64 128 256"

# Each icon under HICOLOR (a hicolor theme folder) is a PNG of the size its folder names.
check_icons() {
  for n in $ICON_SIZES; do
    icon=$1/${n}x$n/apps/kadrix.png
    if [ ! -f "$icon" ]; then
      bad "missing $icon"
    elif [ "$(png_size "$icon")" != "${n}x$n" ]; then
      bad "$icon is $(png_size "$icon"), not ${n}x$n"
    fi
  done
}

rm -rf "$WORK"
mkdir -p "$WORK"
