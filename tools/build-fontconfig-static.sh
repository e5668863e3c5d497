#!/bin/sh
# Builds a static libfontconfig from the newest fontconfig source package apt can get, for
# the Linux archive's build root (tools/build-linux-release.sh). The root's own static
# fontconfig (Debian 11's 2.13) reads the configuration of the system the program runs on,
# and that of Debian 12 and later holds an element it does not know: every window would
# print "Fontconfig warning: ... unknown element "reset-dirs"" on stderr. The library keeps
# Debian's places (/etc/fonts, /var/cache/fontconfig), so it reads the system's own
# configuration. Installed into PREFIX (lib/libfontconfig.a); a finished install is reused.
# With HOST (a GNU triplet such as aarch64-linux-gnu) it is cross-built for that target,
# against the target's multiarch packages (libfreetype-dev:arm64, libexpat1-dev:arm64).
# Usage: build-fontconfig-static.sh PREFIX [HOST]
set -eu
PREFIX=$(realpath -m "$1")
HOST=${2:-}
[ -f "$PREFIX/lib/libfontconfig.a" ] && exit 0

. "$(dirname "$0")/build-folders.sh"
mkdir -p "$STAGE/lib"

apt-get source --download-only fontconfig >/dev/null
tar xf fontconfig_*.orig.tar.*
cd fontconfig-*/
if [ -n "$HOST" ]; then
  PKG_CONFIG_LIBDIR=/usr/lib/$HOST/pkgconfig:/usr/share/pkgconfig
  export PKG_CONFIG_LIBDIR
fi
./configure ${HOST:+--host="$HOST"} --disable-shared --enable-static --disable-docs --disable-cache-build --disable-nls \
  --prefix=/usr --sysconfdir=/etc --localstatedir=/var >configure.log 2>&1 ||
  { tail -n 30 configure.log >&2; exit 1; }
make -j2 -C src >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
cp src/.libs/libfontconfig.a "$STAGE/lib/"

rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
