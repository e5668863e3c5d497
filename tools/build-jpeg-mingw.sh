#!/bin/sh
# Builds libjpeg-turbo for the Windows cross build from Debian's own source package:
# static, SIMD on, installed into PREFIX. A finished install is reused.
# Usage: build-jpeg-mingw.sh PREFIX
set -eu
PREFIX=$(realpath -m "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$PREFIX/lib/libjpeg.a" ] && [ -f "$PREFIX/include/jpeglib.h" ] && exit 0

. "$(dirname "$0")/build-folders.sh"
apt-get source --download-only libjpeg-turbo >/dev/null
tar xf libjpeg-turbo_*.orig.tar.gz
SRC=$(find . -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
cmake -S "$SRC" -B build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
  -DREQUIRE_SIMD=ON -Wno-dev >/dev/null
cmake --build build >/dev/null
cmake --install build >/dev/null
