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

WORK=$(mktemp -d)
XVFB_PID=""
cleanup() {
  WINEPREFIX="$BUILD/wineprefix" wineserver -k 2>/dev/null || true
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

: >"$WORK/display"
Xvfb -displayfd 3 -screen 0 "${SIZE}x24" -nolisten tcp 3>"$WORK/display" </dev/null >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
deadline=$(($(date +%s) + 60))
until [ -s "$WORK/display" ]; do
  if ! kill -0 "$XVFB_PID" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
    echo "Xvfb gave no display number at $SIZE: $(cat "$WORK/xvfb.log")" >&2
    exit 1
  fi
  sleep 0.05
done
export DISPLAY=":$(cat "$WORK/display")"
convert -size "$SIZE" -seed 7 plasma:fractal -attenuate 0.6 +noise Gaussian "$WORK/scene.png"
display -window root "$WORK/scene.png" 2>/dev/null || true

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
