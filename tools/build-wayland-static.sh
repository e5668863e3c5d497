#!/bin/sh
# Builds a static libwayland-client from Debian's own source package (Debian ships only
# the shared one) and takes the protocol descriptions the screen reader speaks: wlroots'
# screencopy from its source package, xdg-output from wayland-protocols, and the image
# copy capture protocols (ext-image-copy-capture-v1, ext-image-capture-source-v1) from
# wayland-protocols 1.37 or later: the installed one where it is that new (Debian 13 on),
# else Debian 13's source package (see ext_protocols below), and KDE's output order
# (kde-output-order-v1, which names Plasma's primary output) from plasma-wayland-protocols
# 1.10 or later, likewise installed (Debian 12 on) or from Debian 13's source package.
# Installed into PREFIX; a finished install is reused, and one that lacks only the newer
# protocols gets just those.
# The wayland-scanner of the same source goes into PREFIX/bin, for the protocol code: the
# library checks that its scanner is no older than itself, and a build root of an older
# release has an older one.
# With HOST (a GNU triplet such as aarch64-linux-gnu) the library is cross-built for that
# target with Debian's cross compiler and the target's multiarch packages (libffi-dev:arm64),
# while the scanner, which runs at build time, is built for this machine.
# Usage: build-wayland-static.sh PREFIX [HOST]
set -eu
PREFIX=$(realpath -m "$1")
HOST=${2:-}
PROTOCOLS="$PREFIX/share/protocols"
# The capture source file names an interface of the foreign toplevel list, whose code must be
# linked too.
EXT_PROTOCOLS="ext-image-copy-capture-v1 ext-image-capture-source-v1 ext-foreign-toplevel-list-v1"
KDE_OUTPUT_ORDER="kde-output-order-v1"
has_ext_protocols() {
  for p in $EXT_PROTOCOLS $KDE_OUTPUT_ORDER; do [ -f "$PROTOCOLS/$p.xml" ] || return 1; done
}
has_base() {
  [ -f "$PREFIX/lib/libwayland-client.a" ] && [ -f "$PREFIX/lib/libwayland-cursor.a" ] &&
    [ -f "$PROTOCOLS/wlr-screencopy-unstable-v1.xml" ] &&
    [ -f "$PROTOCOLS/xdg-output-unstable-v1.xml" ]
}
has_base && has_ext_protocols && exit 0

XDG_OUTPUT=/usr/share/wayland-protocols/unstable/xdg-output/xdg-output-unstable-v1.xml
[ -f "$XDG_OUTPUT" ] || { echo "build-wayland-static.sh: $XDG_OUTPUT is missing (package wayland-protocols)" >&2; exit 1; }

. "$(dirname "$0")/build-folders.sh"
mkdir -p "$STAGE/share/protocols"

# The image copy capture protocols and KDE's output order into DIR. Debian 12's
# wayland-protocols (1.31) predates the former, Debian 11's plasma-wayland-protocols (1.1)
# the latter. Debian 13's source packages have them (1.44, 1.16); their deb-src comes from the
# Debian archive this machine already uses, through an apt state of our own in the work
# folder, so that the system's apt configuration is left as it is and no root is needed.
ext_protocols() {
  dir=$1
  installed=/usr/share/wayland-protocols/staging
  found=yes
  for p in $EXT_PROTOCOLS; do
    [ -f "$installed/${p%-v1}/$p.xml" ] || found=no
  done
  if [ "$found" = yes ]; then
    for p in $EXT_PROTOCOLS; do cp "$installed/${p%-v1}/$p.xml" "$dir/"; done
  else
    trixie_source wayland-protocols
    for p in $EXT_PROTOCOLS; do
      tar xf "$tarball" -C "$apt_dir/source" --wildcards "*/staging/${p%-v1}/$p.xml"
      cp "$(find "$apt_dir/source" -name "$p.xml" | head -n 1)" "$dir/"
    done
  fi
  kde=/usr/share/plasma-wayland-protocols/$KDE_OUTPUT_ORDER.xml
  if [ -f "$kde" ]; then
    cp "$kde" "$dir/"
  else
    trixie_source plasma-wayland-protocols
    tar xf "$tarball" -C "$apt_dir/source" --wildcards "*/src/protocols/$KDE_OUTPUT_ORDER.xml"
    cp "$(find "$apt_dir/source" -name "$KDE_OUTPUT_ORDER.xml" | head -n 1)" "$dir/"
  fi
}

# Fetches Debian 13's source package PACKAGE into $apt_dir/source; its upstream tarball goes
# to $tarball.
trixie_source() {
  apt_dir=$WORK/apt
  if [ ! -f "$apt_dir/sources.list" ]; then
    archive=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(ORIGIN)' 'Created-By: Sources' 2>/dev/null |
      awk '$3 == "Debian" && $2 !~ /-/ { print $1; exit }')
    [ -n "$archive" ] || archive=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(ORIGIN)' 2>/dev/null |
      awk '$3 == "Debian" && $2 !~ /-/ { print $1; exit }')
    [ -n "$archive" ] || { echo "build-wayland-static.sh: apt names no Debian archive to take $1 from" >&2; return 1; }
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/source"
    echo "deb-src $archive trixie main" >"$apt_dir/sources.list"
    # shellcheck disable=SC2046 # one word an option
    apt-get $(apt_options) -qq update >/dev/null
  fi
  # shellcheck disable=SC2046 # one word an option
  (cd "$apt_dir/source" && apt-get $(apt_options) -qq source --download-only "$1/trixie" >/dev/null)
  tarball=$(find "$apt_dir/source" -maxdepth 1 -name "$1_*.orig.tar.*" ! -name '*.asc' | head -n 1)
}

apt_options() {
  echo "-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=$apt_dir/parts" \
    "-o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache -o Debug::NoLocking=1" \
    "-o APT::Sandbox::User=$(id -un)"
}

if has_base; then
  # Only the newer protocols are missing from an install made before the reader spoke them.
  ext_protocols "$STAGE/share/protocols"
  cp "$STAGE"/share/protocols/*.xml "$PROTOCOLS/"
  exit 0
fi

apt-get source --download-only wayland wlroots >/dev/null
tar xf wayland_*.orig.tar.*
tar xf wlroots_*.orig.tar.* --wildcards '*/protocol/wlr-screencopy-unstable-v1.xml'
SRC=$(find . -maxdepth 1 -type d -name 'wayland-*' | head -n 1)
OPTIONS="--buildtype=release --default-library=static -Dtests=false -Ddocumentation=false -Ddtd_validation=false"
# shellcheck disable=SC2086 # one word an option
if [ -z "$HOST" ]; then
  meson setup build "$SRC" --prefix="$STAGE" --libdir=lib $OPTIONS -Dscanner=true -Dlibraries=true >/dev/null
  meson compile -C build wayland-client wayland-cursor wayland-scanner >/dev/null
  scanner=build/src/wayland-scanner
else
  # A cross build of the library asks for a scanner of its own version on the build
  # machine, by its pkg-config file: that one is built and installed first.
  meson setup scanner "$SRC" --prefix="$WORK/native" --libdir=lib $OPTIONS -Dscanner=true -Dlibraries=false >/dev/null
  meson compile -C scanner wayland-scanner >/dev/null
  meson install -C scanner >/dev/null
  cat >cross.ini <<EOF
[binaries]
c = '$HOST-gcc'
ar = '$HOST-ar'
strip = '$HOST-strip'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '/usr/lib/$HOST/pkgconfig:/usr/share/pkgconfig'

[host_machine]
system = 'linux'
cpu_family = '${HOST%%-*}'
cpu = '${HOST%%-*}'
endian = 'little'
EOF
  meson setup build "$SRC" --cross-file cross.ini --prefix="$STAGE" --libdir=lib $OPTIONS -Dscanner=false -Dlibraries=true \
    -Dbuild.pkg_config_path="$WORK/native/share/pkgconfig:$WORK/native/lib/pkgconfig" >/dev/null
  meson compile -C build wayland-client wayland-cursor >/dev/null
  scanner=scanner/src/wayland-scanner
fi
mkdir -p "$STAGE/lib" "$STAGE/include" "$STAGE/bin"
cp build/src/libwayland-client.a "$STAGE/lib/libwayland-client.a"
cp build/cursor/libwayland-cursor.a "$STAGE/lib/libwayland-cursor.a"
cp "$SRC"/cursor/wayland-cursor.h "$STAGE/include/"
# For the toolkit's build (tools/build-toolkit.sh), which finds the libraries by pkg-config.
mkdir -p "$STAGE/lib/pkgconfig"
version=$(sed -n 's/^#define WAYLAND_VERSION "\(.*\)"$/\1/p' build/src/wayland-version.h)
for lib in client cursor; do
  printf 'Name: wayland-%s\nDescription: Wayland %s library\nVersion: %s\nCflags: -I%s/include\nLibs: -L%s/lib -lwayland-%s\n' \
    "$lib" "$lib" "$version" "$PREFIX" "$PREFIX" "$lib" >"$STAGE/lib/pkgconfig/wayland-$lib.pc"
done
cp "$scanner" "$STAGE/bin/"
cp "$SRC"/src/wayland-client.h "$SRC"/src/wayland-client-core.h "$SRC"/src/wayland-util.h \
  build/src/wayland-version.h build/src/wayland-client-protocol.h "$STAGE/include/"
cp "$(find . -path '*/protocol/wlr-screencopy-unstable-v1.xml' | head -n 1)" "$STAGE/share/protocols/"
cp "$XDG_OUTPUT" "$STAGE/share/protocols/"
ext_protocols "$STAGE/share/protocols"

rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
