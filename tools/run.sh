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
. "$ROOT/tools/lib.sh"
cleanup_traps

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

# Seconds the virtual display and its scene may take to come up on a busy machine.
START_LIMIT=60

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # No display: a virtual one, covered by a scene worth photographing.
  rc=0
  KX_XVFB_TENTHS=$((START_LIMIT * 10)) start_xvfb "$WORK" 1920x1080x24 2>/dev/null || rc=$?
  [ "$rc" != 2 ] || fail "Xvfb ended before it gave a display number: $(cat "$WORK/xvfb.log")"
  [ "$rc" = 0 ] || fail "Xvfb gave no display number within $START_LIMIT s: $(cat "$WORK/xvfb.log")"
  SCENE="$WORK/scene.png"
  convert -size 1920x1080 gradient:'#1e3c72-#2a5298' \
    -fill '#f4d03f' -draw 'circle 480,540 480,300' \
    -fill '#e74c3c' -draw 'rectangle 1100,200 1700,500' \
    -fill '#27ae60' -draw 'polygon 1100,900 1400,600 1700,900' \
    -fill white -draw 'roundrectangle 100,880 900,1020 30,30' -depth 8 "$SCENE"
  # A window over the whole screen, as a desktop's background would be.
  scene_show "$SCENE" "$WORK/shown.png" "$WORK/scene.log" $((START_LIMIT * 10)) || rc=$?
  [ "$rc" != 2 ] || fail "the scene window closed before it showed: $(cat "$WORK/scene.log")"
  [ "$rc" = 0 ] || fail "the scene did not show on $DISPLAY within $START_LIMIT s"
fi

mkdir -p "$OUT"
before=$(ls -1 "$OUT")
"$EXE"
# The program never reuses a name (a taken one gets " (2)" and so on), so this run's picture
# is the one that was not there before.
new=$(ls -1t "$OUT" | while read -r f; do echo "$before" | grep -qxF "$f" || echo "$f"; done | head -n 1)
[ -n "$new" ] || fail "kadrix exited without writing a new picture into $OUT"
echo "$OUT/$new"
