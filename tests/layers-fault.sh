#!/bin/sh
# tools/layers.sh on a copy of the library with one include that climbs and one between two
# readers: both must be named, and the check must fail.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$ROOT/vcl" "$ROOT/tools" "$copy/"
echo '#include "../desktop/ReaderChoice.h"' >>"$copy/vcl/screen/Geometry.cpp"
echo '#include "../portal/Portal.h"' >>"$copy/vcl/wayland/OutputOrder.h"
if sh "$copy/tools/layers.sh" "$copy" >/dev/null 2>"$copy/said"; then
  echo "layers.sh passed a tree whose files include folders above and beside their own" >&2
  exit 1
fi
grep -q '^vcl/screen/Geometry.cpp includes desktop/' "$copy/said"
grep -q '^vcl/wayland/OutputOrder.h includes portal/' "$copy/said"
[ "$(wc -l <"$copy/said")" = 2 ] || { cat "$copy/said" >&2; exit 1; }
