#!/bin/sh
# The main job: builds both programs (kadrix.exe for Windows, kadrix for Linux) and runs the
# native kadrix on the current X display, or on a virtual display showing a test scene when
# there is none; prints the JPEG it wrote.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

tools/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target kadrix >/dev/null
cmake --preset linux >/dev/null
cmake --build --preset linux --target kadrix >/dev/null

EXE="$ROOT/build/linux/app/kadrix"
OUT="$ROOT/build/linux/app/screenshots"
WORK="$ROOT/build/linux"
XVFB_PID=""
SCENE_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    [ -n "$SCENE_PID" ] && kill "$SCENE_PID" 2>/dev/null
    kill "$XVFB_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # No display: a virtual one, covered by a scene worth photographing.
  exec 3>"$WORK/display.num"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$WORK/display.num" ] && break; sleep 0.1; done
  DISPLAY=":$(cat "$WORK/display.num")"
  export DISPLAY
  SCENE="$WORK/scene.png"
  convert -size 1920x1080 gradient:'#1e3c72-#2a5298' \
    -fill '#f4d03f' -draw 'circle 480,540 480,300' \
    -fill '#e74c3c' -draw 'rectangle 1100,200 1700,500' \
    -fill '#27ae60' -draw 'polygon 1100,900 1400,600 1700,900' \
    -fill white -draw 'roundrectangle 100,880 900,1020 30,30' -depth 8 "$SCENE"
  # A window over the whole screen, as a desktop's background would be.
  display -borderwidth 0 -geometry +0+0 -backdrop "$SCENE" 2>/dev/null &
  SCENE_PID=$!
  for _ in $(seq 100); do
    import -window root -depth 8 "$WORK/shown.png" 2>/dev/null &&
      [ "$(compare -metric AE "$SCENE" "$WORK/shown.png" null: 2>&1)" = 0 ] && break
    sleep 0.1
  done
fi

mkdir -p "$OUT"
before=$(ls -1 "$OUT")
"$EXE"
new=$(ls -1t "$OUT" | while read -r f; do echo "$before" | grep -qxF "$f" || echo "$f"; done | head -n 1)
if [ -z "$new" ]; then
  # Two runs in the same second share a name; the newest file is this run's.
  new=$(ls -1t "$OUT" | head -n 1)
fi
[ -n "$new" ] || { echo "no screenshot was written" >&2; exit 1; }
echo "$OUT/$new"
