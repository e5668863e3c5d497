#!/bin/sh
# Figures for kadrix.exe under Wine on a virtual display showing a photographic-noise
# scene: wall time from the process start to the JPEG being closed, the whole run, and the
# peak resident memory of the process. Usage: bench/wine-capture.sh [runs] [WIDTHxHEIGHT]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-10}
SIZE=${2:-1920x1080}
BUILD="$ROOT/build/windows"
[ -x "$BUILD/app/kadrix.exe" ] || { echo "build the windows preset first" >&2; exit 1; }

. "$ROOT/tools/lib.sh"
WORK=$(mktemp -d)
cleanup_traps
cleanup_push 'rm -rf "$WORK"'

rc=0
KX_XVFB_TENTHS=600 start_xvfb "$WORK" "${SIZE}x24" 2>/dev/null || rc=$?
if [ "$rc" != 0 ]; then
  echo "Xvfb gave no display number at $SIZE: $(cat "$WORK/xvfb.log")" >&2
  exit 1
fi
convert -size "$SIZE" -seed 7 plasma:fractal -attenuate 0.6 +noise Gaussian -depth 8 "$WORK/scene.png"
# In a window of its own: Wine paints the root window black when it first starts on a display.
scene_show "$WORK/scene.png" "$WORK/shown.png" "$WORK/scene.log" 600 ||
  { echo "the scene never appeared on the $SIZE screen: $(cat "$WORK/scene.log")" >&2; exit 1; }
cleanup_push 'WINEPREFIX="$BUILD/wineprefix" wineserver -k 2>/dev/null'

cp "$BUILD/app/kadrix.exe" "$WORK/"
"$BUILD/wine-run" "$WORK/kadrix.exe" >/dev/null 2>&1   # warm the prefix and the server
rm -rf "$WORK/screenshots"

: >"$WORK/figures"
i=0
while [ "$i" -lt "$RUNS" ]; do
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/rss" "$BUILD/wine-run" "$WORK/kadrix.exe" >/dev/null 2>&1
  end=$(date +%s.%N)
  file=$(ls -1t "$WORK/screenshots"/*.jpg | head -n 1)
  closed=$(stat -c %.9Y "$file")
  echo "$start $closed $end $(cat "$WORK/rss")" >>"$WORK/figures"
  rm -f "$WORK/screenshots"/*.jpg
  i=$((i + 1))
done

awk -v size="$SIZE" '
  { tofile[NR] = ($2 - $1) * 1000; whole[NR] = ($3 - $1) * 1000; rss[NR] = $4 / 1024 }
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    n = NR
    printf "kadrix.exe under Wine, %s, %d runs\n", size, n
    printf "  start to file closed: median %.0f ms (min %.0f, max %.0f)\n", median(tofile, n), tofile[1], tofile[n]
    printf "  whole run:            median %.0f ms (min %.0f, max %.0f)\n", median(whole, n), whole[1], whole[n]
    printf "  peak resident memory: median %.1f MiB (min %.1f, max %.1f)\n", median(rss, n), rss[1], rss[n]
  }' "$WORK/figures"
