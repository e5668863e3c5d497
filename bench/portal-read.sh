#!/bin/sh
# The portal's picture read and saved by kadrix's own code, beside a plain decode of the
# whole PNG (bench/portal-read.cpp says what each way does). Builds an optimised build of
# its own in build/bench.
#
# Usage: bench/portal-read.sh [ROUNDS]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKADRIX_TESTS=OFF -DKADRIX_BENCH=ON &&
    cmake --build "$BUILD" --target portal-read; } >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi
"$BUILD/bench/portal-read" "${1:-15}" "$WORK"
