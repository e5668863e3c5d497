#!/bin/sh
# Builds a static libwayland-client from Debian's own source package (Debian ships only
# the shared one) and takes the protocol descriptions the screen reader speaks: wlroots'
# screencopy from its source package, xdg-output from wayland-protocols. Installed into
# PREFIX; a finished install is reused. The wayland-scanner of the same source goes into
# PREFIX/bin, for the protocol code: the library checks that its scanner is no older than
# itself, and a build root of an older release has an older one.
# Usage: build-wayland-static.sh PREFIX
set -eu
PREFIX=$(realpath -m "$1")
[ -f "$PREFIX/lib/libwayland-client.a" ] && [ -f "$PREFIX/share/protocols/wlr-screencopy-unstable-v1.xml" ] &&
  [ -f "$PREFIX/share/protocols/xdg-output-unstable-v1.xml" ] && exit 0

XDG_OUTPUT=/usr/share/wayland-protocols/unstable/xdg-output/xdg-output-unstable-v1.xml
[ -f "$XDG_OUTPUT" ] || { echo "build-wayland-static.sh: $XDG_OUTPUT is missing (package wayland-protocols)" >&2; exit 1; }

WORK="$PREFIX.src"
STAGE="$PREFIX.new"
cleanup() { cd / && rm -rf "$WORK" "$STAGE"; }
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
rm -rf "$WORK" "$STAGE"
mkdir -p "$WORK" "$STAGE/share/protocols"
cd "$WORK"
chmod 777 . 2>/dev/null || true

apt-get source --download-only wayland wlroots >/dev/null
tar xf wayland_*.orig.tar.*
tar xf wlroots_*.orig.tar.* --wildcards '*/protocol/wlr-screencopy-unstable-v1.xml'
SRC=$(find . -maxdepth 1 -type d -name 'wayland-*' | head -n 1)
meson setup build "$SRC" --prefix="$STAGE" --libdir=lib --buildtype=release --default-library=static \
  -Dscanner=true -Dtests=false -Ddocumentation=false -Ddtd_validation=false -Dlibraries=true >/dev/null
meson compile -C build wayland-client wayland-scanner >/dev/null
mkdir -p "$STAGE/lib" "$STAGE/include" "$STAGE/bin"
cp build/src/libwayland-client.a "$STAGE/lib/libwayland-client.a"
cp build/src/wayland-scanner "$STAGE/bin/"
cp "$SRC"/src/wayland-client.h "$SRC"/src/wayland-client-core.h "$SRC"/src/wayland-util.h \
  build/src/wayland-version.h build/src/wayland-client-protocol.h "$STAGE/include/"
cp "$(find . -path '*/protocol/wlr-screencopy-unstable-v1.xml' | head -n 1)" "$STAGE/share/protocols/"
cp "$XDG_OUTPUT" "$STAGE/share/protocols/"

rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
