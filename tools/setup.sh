#!/bin/sh
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: packages already present are left alone.
set -eu

PACKAGES="
  cmake ninja-build g++ pkg-config dpkg-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64
  xvfb xdotool x11-utils x11-xserver-utils x11-apps
  libjpeg62-turbo-dev libjpeg-turbo-progs nasm
  imagemagick googletest locales
  libx11-dev libxext-dev libxrandr-dev libxft-dev libxinerama-dev libxcursor-dev libfltk1.3-dev
  libfontconfig-dev libfreetype-dev libpng-dev libbrotli-dev libexpat1-dev zlib1g-dev libbsd-dev libxtst-dev
  scrot maim hyperfine twm openbox time
"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# Debian ships no mingw build of libjpeg-turbo; the cross build compiles it from the
# distribution's own source package, so make the source lists available.
SRC_LIST=/etc/apt/sources.list.d/kadrix-src.sources
if [ ! -f "$SRC_LIST" ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$SRC_LIST" >/dev/null
  $SUDO apt-get update -qq
fi

# The tests run the program under a 12-hour, a 24-hour and a designator-first locale.
for loc in en_US.UTF-8 de_DE.UTF-8 ko_KR.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qix "$(echo "$loc" | sed 's/UTF-8/utf8/')"; then
    $SUDO sed -i "s/^# *\($loc\)/\1/" /etc/locale.gen
    need_locales=1
  fi
done
if [ -n "${need_locales:-}" ]; then
  $SUDO locale-gen >/dev/null
fi
