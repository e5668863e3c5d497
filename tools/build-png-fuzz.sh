#!/bin/sh
# Builds libpng for the fuzzing harnesses (the fuzz preset) as a static libpng16.a with
# clang, AddressSanitizer and libFuzzer's coverage counters, into PREFIX. The system's
# libpng is not instrumented: rows that it writes past the end of a buffer of ours go
# unseen there, and the harness cannot steer by libpng's own branches. The source is
# Debian's newest that the archive serves, with Debian's patches (its fixes for libpng's own
# faults, which would otherwise come up as findings). A finished install of this script is
# reused.
# Usage: build-png-fuzz.sh PREFIX
set -eu
PREFIX=$(realpath -m "$1")
SOURCES=$(cd "$(dirname "$0")/.." && pwd)
STAMP=$(sha256sum "$0" | cut -d' ' -f1)
[ -f "$PREFIX/lib/libpng16.a" ] && [ "$(cat "$PREFIX/built-by" 2>/dev/null)" = "$STAMP" ] && exit 0

. "$(dirname "$0")/build-folders.sh"

# The newest release that the archive serves whole, with Debian's own patches applied.
for suite in sid trixie bookworm; do
  files=$("$SOURCES/tools/debian-source.sh" "$WORK" "$suite" libpng1.6 2>>"$WORK/fetch.log") && break
  files=
done
[ -n "$files" ] || { echo "build-png-fuzz.sh: cannot get Debian's libpng1.6 source package:" >&2; cat "$WORK/fetch.log" >&2; exit 1; }
dpkg-source --no-copy -x "$(find "$files" -maxdepth 1 -name '*.dsc' | head -n 1)" "$WORK/libpng" >/dev/null 2>&1 ||
  { echo "build-png-fuzz.sh: cannot unpack $files/*.dsc" >&2; exit 1; }
top=$WORK/libpng

# As the harnesses' own code is built: -O1 with debugging information (no build type, so
# that CMake adds nothing of its own).
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -O1 -g"
log=$WORK/build.log
{
  cmake -S "$top" -B build -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_INSTALL_PREFIX="$STAGE" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_C_COMPILER=clang -DCMAKE_C_FLAGS="$flags" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_FRAMEWORK=OFF \
    -Wno-dev &&
    cmake --build build &&
    cmake --install build
} >"$log" 2>&1 || { echo "build-png-fuzz.sh: libpng could not be built" >&2; tail -n 40 "$log" >&2; exit 1; }
[ -f "$STAGE/lib/libpng16.a" ] || { echo "build-png-fuzz.sh: libpng's build made no libpng16.a" >&2; exit 1; }
echo "$STAMP" >"$STAGE/built-by"
rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
