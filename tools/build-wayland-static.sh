#!/bin/sh
# What the native Wayland screen reader is built from, gathered into PREFIX:
#   lib/libwayland-client.a and include/wayland-*.h: Debian ships libwayland-client only as
#     a shared library, so a static one is built from the distribution's own source package;
#   share/protocols/wlr-screencopy-unstable-v1.xml: no Debian package installs the wlroots
#     protocol descriptions, grim's source package carries this one;
#   share/protocols/xdg-output-unstable-v1.xml: from the installed wayland-protocols.
# Everything is put together beside PREFIX and moved into place only when complete; a
# finished install is reused.
# Usage: build-wayland-static.sh PREFIX
set -eu
ME=build-wayland-static.sh
PREFIX=$(realpath -m "$1")
XDG_OUTPUT=/usr/share/wayland-protocols/unstable/xdg-output/xdg-output-unstable-v1.xml

complete() {
  [ -f "$1/lib/libwayland-client.a" ] && [ -f "$1/include/wayland-client.h" ] &&
    [ -f "$1/share/protocols/wlr-screencopy-unstable-v1.xml" ] &&
    [ -f "$1/share/protocols/xdg-output-unstable-v1.xml" ]
}
complete "$PREFIX" && exit 0

fail() {
  echo "$ME: $*" >&2
  exit 1
}

WORK="$PREFIX.src"
STAGE="$PREFIX.new"
cleanup() { cd / && rm -rf "$WORK" "$STAGE"; }
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in meson ninja pkg-config wayland-scanner; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run tools/setup.sh first)"
done
pkg-config --exists libffi || fail "libffi's development files are missing (run tools/setup.sh first)"
[ -f "$XDG_OUTPUT" ] || fail "$XDG_OUTPUT is missing (run tools/setup.sh first: package wayland-protocols)"

rm -rf "$WORK" "$STAGE"
mkdir -p "$WORK" "$STAGE/lib" "$STAGE/include" "$STAGE/share/protocols"
cd "$WORK"
# apt downloads as its own unprivileged user where it can.
chmod 777 . 2>/dev/null || true

apt-get source --download-only wayland grim >apt.log 2>&1 ||
  fail "apt-get source wayland grim failed (run tools/setup.sh first, it enables Debian's source lists):
$(cat apt.log)"

tar xzf wayland_*.orig.tar.gz
SRC=$(find . -maxdepth 1 -type d -name 'wayland-*' | head -n 1)
[ -n "$SRC" ] || fail "the wayland source package holds no wayland-* folder"
# The system's wayland-scanner (libwayland-bin) generates the library's own protocol code; it
# must be of the library's version, which holds as both come from this Debian release.
meson setup build "$SRC" --buildtype=release --default-library=static \
  -Dscanner=false -Dtests=false -Ddocumentation=false -Ddtd_validation=false \
  >meson.log 2>&1 || fail "meson setup of wayland failed:
$(tail -n 30 meson.log)"
ninja -C build src/libwayland-client.a >ninja.log 2>&1 ||
  fail "building libwayland-client.a failed:
$(tail -n 30 ninja.log)"

cp build/src/libwayland-client.a "$STAGE/lib/"
cp "$SRC/src/wayland-client.h" "$SRC/src/wayland-client-core.h" "$SRC/src/wayland-util.h" \
  build/src/wayland-client-protocol.h build/src/wayland-version.h "$STAGE/include/"

tar xzf grim_*.orig.tar.gz --wildcards '*/protocol/wlr-screencopy-unstable-v1.xml'
SCREENCOPY=$(find . -path '*/protocol/wlr-screencopy-unstable-v1.xml' | head -n 1)
[ -n "$SCREENCOPY" ] || fail "grim's source package holds no wlr-screencopy-unstable-v1.xml"
cp "$SCREENCOPY" "$XDG_OUTPUT" "$STAGE/share/protocols/"

complete "$STAGE" || fail "the install in $STAGE is incomplete"
rm -rf "$PREFIX"
mkdir -p "$(dirname "$PREFIX")"
mv "$STAGE" "$PREFIX"
