#!/bin/sh
# Every test: the native Linux build (with AddressSanitizer and UBSan: unit tests, the
# install checks and the end-to-end runs on virtual X displays and Wayland compositors),
# the fuzzing harnesses, then the Windows build under Wine (unit tests, resources and the end-to-end runs), then
# the two release archives.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

tools/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native -j2 --output-on-failure

# The fuzzing harnesses (tests/fuzz), built with clang: each over its seeds and the inputs of
# earlier findings, then fuzzed for a short while (KADRIX_FUZZ_SECONDS, 10 s each).
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz -j2 --output-on-failure

cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows -j2 --output-on-failure

# The same ground on Debian 13: set-up in a fresh root, the native build and its X11 tests
# there, and the Windows end-to-end tests under its Wine 10.
bash tests/setup/trixie.sh "$ROOT/build/trixie-check"

# The two archives users download, made as a release would make them and checked as a user
# would unpack them.
tools/package.sh
