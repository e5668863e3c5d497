#!/bin/bash
# kadrix.exe where Wine has no display to work with: no box can be shown, so the reason
# goes to stderr, the exit code is 1, and no picture is left anywhere.
# Usage: nodisplay.sh EXE WINE_RUN HEADLESS_PREFIX WORK
set -eu
EXE=$1 WINE_RUN=$2 PREFIX=$3 WORK=$4
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$WORK"
mkdir -p "$WORK/app"
cp "$EXE" "$WORK/app/kadrix.exe"
rc=0
(cd "$WORK/app" && env -u DISPLAY KADRIX_WINEPREFIX="$PREFIX" timeout -k 5 60 "$WINE_RUN" kadrix.exe) \
    >"$WORK/out" 2>"$WORK/err" || rc=$?
# A Windows program's text-mode stderr ends its lines in CR LF.
tr -d '\r' <"$WORK/err" >"$WORK/err.lf"
echo "-- exit code $rc, stderr: $(cat "$WORK/err.lf")"
[ "$rc" = 1 ] || fail "the exit code is $rc, expected 1"
grep -qx 'Kadrix: Cannot read the screen\. .*\.' "$WORK/err.lf" || fail "stderr does not say why: '$(cat "$WORK/err.lf")'"
[ -z "$(find "$WORK/app" -type f ! -name kadrix.exe)" ] || fail "files were left: $(find "$WORK/app" -type f)"
echo "-- ok"
