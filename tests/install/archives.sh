#!/bin/sh
# Checks the archives tools/package.sh made: their listings exactly, each Linux kadrix's
# target and the newest C library it asks for (objdump: glibc 2.31 at most), then the Linux
# archive of this machine's architecture unpacked into a folder whose path holds a space,
# its kadrix run on a virtual X display and its picture found in the screenshots folder
# beside it. (The others are run in roots of their architecture: tests/install/distros.sh.)
# Arguments: LINUX-x86_64.tar.gz [LINUX-aarch64.tar.gz] WINDOWS.zip WORK
set -eu
LINUXES=""
while [ $# -gt 2 ]; do
  LINUXES="$LINUXES $1"
  shift
done
WINDOWS=$1
WORK=$2
ERRORS=0
. "$(dirname "$0")/../../tools/lib.sh"
cleanup_traps

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
bad() {
  echo "FAIL: $*" >&2
  ERRORS=$((ERRORS + 1))
}
# Lists differ: both, side by side as a diff.
same_list() { # what expected actual
  [ "$2" = "$3" ] || bad "$1 holds other files than expected:
$(printf '%s\n' "$2" >"$WORK/expected"; printf '%s\n' "$3" | diff "$WORK/expected" - || true)"
}

rm -rf "$WORK"
mkdir -p "$WORK"

icons=$(for n in 16 24 32 48 64 128 256; do echo "kadrix/icons/hicolor/${n}x$n/apps/kadrix.png"; done)
expected=$(printf '%s\n' kadrix/kadrix kadrix/README.md kadrix/LICENSE kadrix/THIRD-PARTY-NOTICES.md \
  kadrix/io.github.kadrix.Kadrix.desktop kadrix/install-desktop-entry.sh "$icons" | LC_ALL=C sort)
LINUX=""
for archive in $LINUXES; do
  same_list "$archive" "$expected" "$(tar -tzf "$archive" | grep -v '/$' | LC_ALL=C sort)"
  outside=$(tar -tzf "$archive" | grep -v '^kadrix/' || true)
  [ -z "$outside" ] || bad "$archive holds entries outside kadrix/: $outside"
  # The target, from the name: objdump of that target, and the architecture it must read.
  case $archive in
    *-linux-x86_64.tar.gz) objdump=objdump machine=i386:x86-64 ;;
    *-linux-aarch64.tar.gz) objdump=aarch64-linux-gnu-objdump machine=aarch64 ;;
    *) fail "$archive is named for no known target" ;;
  esac
  [ "$machine" != "$(uname -m | sed 's/^x86_64$/i386:x86-64/')" ] || LINUX=$archive
  unpacked=$WORK/${archive##*/}
  mkdir -p "$unpacked"
  tar -xzf "$archive" -C "$unpacked"
  took=$("$objdump" -f "$unpacked/kadrix/kadrix" | sed -n 's/^architecture: \([^,]*\),.*/\1/p')
  [ "$took" = "$machine" ] || bad "$archive: kadrix is built for '$took', not $machine"
  newest=$("$objdump" -T "$unpacked/kadrix/kadrix" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -u -V | tail -n 1)
  [ -n "$newest" ] || bad "$archive: objdump finds no C library versions in kadrix"
  [ "$(printf '%s\n' "$newest" GLIBC_2.31 | sort -V | tail -n 1)" = GLIBC_2.31 ] ||
    bad "$archive: kadrix needs $newest, newer than glibc 2.31"
  echo "$archive: $took, needs $newest at most, $(wc -c <"$archive") bytes"
done
[ -n "$LINUX" ] || fail "no Linux archive for this machine's architecture among:$LINUXES"

expected=$(printf '%s\n' Kadrix/kadrix.exe Kadrix/README.txt Kadrix/LICENSE.txt Kadrix/THIRD-PARTY-NOTICES.txt |
  LC_ALL=C sort)
same_list "$WINDOWS" "$expected" "$(unzip -Z1 "$WINDOWS" | grep -v '/$' | LC_ALL=C sort)"
unzip -q "$WINDOWS" -d "$WORK/windows"
[ "$(head -c 2 "$WORK/windows/Kadrix/kadrix.exe")" = MZ ] || bad "Kadrix/kadrix.exe is no Windows executable"
grep -q 'based in part on the work of the Independent JPEG Group' "$WORK/windows/Kadrix/THIRD-PARTY-NOTICES.txt" ||
  bad "the Windows notices lack the Independent JPEG Group's sentence"

UNPACKED="$WORK/un packed"
mkdir -p "$UNPACKED"
tar -xzf "$LINUX" -C "$UNPACKED"
for f in kadrix install-desktop-entry.sh; do
  [ -x "$UNPACKED/kadrix/$f" ] || bad "kadrix/$f is not executable once unpacked"
done

rc=0
start_xvfb "$WORK" 1280x800x24 2>/dev/null || rc=$?
[ "$rc" != 2 ] || fail "Xvfb ended: $(cat "$WORK/xvfb.log")"
[ "$rc" = 0 ] || fail "Xvfb gave no display number"

# The program ends by itself once it has shown its window; the bound only stops a hang.
status=0
env -u WAYLAND_DISPLAY DISPLAY="$DISPLAY" timeout 120 "$UNPACKED/kadrix/kadrix" \
  >"$WORK/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || bad "the unpacked kadrix exited with $status: $(cat "$WORK/run.log")"
if ! one_new_file "$UNPACKED/kadrix/screenshots"; then
  bad "expected one picture in $UNPACKED/kadrix/screenshots, found: ${NEW_FILES:-none}"
elif [ "${NEW_FILES%.jpg}" = "$NEW_FILES" ]; then
  bad "$NEW_FILES in $UNPACKED/kadrix/screenshots is not named as a JPEG"
else
  picture=$UNPACKED/kadrix/screenshots/$NEW_FILES
  [ "$(identify -format '%m %wx%h' "$picture")" = "JPEG 1280x800" ] ||
    bad "$picture is $(identify -format '%m %wx%h' "$picture"), not a JPEG of the 1280x800 screen"
fi

[ "$ERRORS" -eq 0 ] || fail "$ERRORS check(s) failed"
echo "archives ok:$LINUXES $WINDOWS"
