#!/bin/bash
# Figures for the native X11 kadrix against scrot, maim, ImageMagick's import and a floor
# program (bench/floor.c: one MIT-SHM read, libjpeg-turbo with kadrix's settings, nothing
# else), on a virtual display showing a photographic-noise scene, no window manager.
#
# Usage: bench/x11-capture.sh [runs] [--no-kadrix]
#   runs        measured runs per tool and size, after one warm-up (default 9)
#   --no-kadrix leave kadrix out (also NO_KADRIX=1); SIZES="WxH ..." picks other screen sizes
#
# Each round runs every tool once, in an order that rotates from round to round, so drift on
# the machine hits them all alike. Per run: the time from the start to the JPEG being there whole
# (stamped by bench/closewatch.c: its last close_write, or its naming), the whole run (start to exit)
# and the peak resident memory (GNU time's %M).
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tools/lib.sh"
source "$ROOT/bench/capture-rounds.sh"
RUNS=9
SKIP_KADRIX=${NO_KADRIX:-}
for arg; do
  case $arg in
    --no-kadrix) SKIP_KADRIX=1 ;;
    ''|*[!0-9]*) echo "usage: bench/x11-capture.sh [runs] [--no-kadrix]" >&2; exit 2 ;;
    *) RUNS=$arg ;;
  esac
done
[ "$RUNS" -ge 1 ] || { echo "runs must be at least 1" >&2; exit 2; }
SIZES=${SIZES:-1920x1080 3840x2160}
KADRIX="$ROOT/build/linux/app/kadrix"
FLOOR="$ROOT/build/bench/floor"
LIMIT=60   # seconds a single run may take before the watchdog ends it

if [ -z "$SKIP_KADRIX" ] && [ ! -x "$KADRIX" ]; then
  echo "no $KADRIX: build it first with" >&2
  echo "  cmake --preset linux && cmake --build --preset linux --target kadrix" >&2
  echo "or leave it out with --no-kadrix" >&2
  exit 1
fi
for tool in Xvfb display convert import compare identify scrot maim cc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/setup.sh" >&2; exit 1; }
done

if [ ! -x "$FLOOR" ] || [ "$ROOT/bench/floor.c" -nt "$FLOOR" ]; then
  mkdir -p "$(dirname "$FLOOR")"
  cc -O2 -o "$FLOOR" "$ROOT/bench/floor.c" -lXext -lX11 -ljpeg || exit 1
fi
CLOSEWATCH="$ROOT/build/bench/closewatch"
if [ ! -x "$CLOSEWATCH" ] || [ "$ROOT/bench/closewatch.c" -nt "$CLOSEWATCH" ]; then
  cc -O2 -o "$CLOSEWATCH" "$ROOT/bench/closewatch.c" || exit 1
fi

TOOLS="floor floorsync scrot maim import"
[ -n "$SKIP_KADRIX" ] || TOOLS="kadrix $TOOLS"

WORK=$(mktemp -d)
XVFB_PID="" DISPLAY_PID="" WATCH_PID="" WATCHDOG_PID=""
stop_size() {
  local pid
  for pid in $WATCH_PID $DISPLAY_PID; do kill "$pid" 2>/dev/null; done
  for pid in $WATCH_PID $DISPLAY_PID; do wait "$pid" 2>/dev/null; done
  [ -z "$XVFB_PID" ] || stop_xvfb "$XVFB_PID" "$WORK"
  WATCH_PID="" DISPLAY_PID="" XVFB_PID=""
}
cleanup() {
  [ -n "$WATCHDOG_PID" ] && kill "$WATCHDOG_PID" 2>/dev/null
  stop_size
  rm -rf "$WORK"
}
cleanup_traps
cleanup_push cleanup

# A run that hangs (say, a window that never gets focus) is killed rather than stalling
# the whole benchmark; the run then counts as failed.
: >"$WORK/running"
(
  while sleep 1; do
    read -r pid since <"$WORK/running" 2>/dev/null || continue
    if [ -n "${pid:-}" ] && [ $((EPOCHSECONDS - since)) -gt "$LIMIT" ]; then
      pkill -KILL -P "$pid"
    fi
  done
) &
WATCHDOG_PID=$!

# The moment PATH was last closed after writing or named, as printed by the watcher.
closed_at() {
  awk -v f="$1" '{ s = $1; sub(/^[^ ]* /, "") } $0 == f { t = s } END { if (t != "") print t }' \
    "$WORK/closed"
}

# Runs TOOL once. Sets RUN_FILE (the JPEG written), RUN_START, RUN_END (EPOCHREALTIME) and
# RUN_RSS (KiB); returns non-zero when the tool failed or wrote nothing.
run_tool() {
  local tool=$1 file="" pid rc
  case $tool in
    kadrix) set -- "$WORK/kx/kadrix" ;;
    floor)  file="$WORK/out/floor-$SEQ.jpg"; set -- "$FLOOR" "$file" ;;
    floorsync) file="$WORK/out/floorsync-$SEQ.jpg"; set -- env FLOOR_SYNC=1 "$FLOOR" "$file" ;;
    scrot)  file="$WORK/out/scrot-$SEQ.jpg"; set -- scrot -q 90 "$file" ;;
    maim)   file="$WORK/out/maim-$SEQ.jpg"; set -- maim -m 9 "$file" ;;
    import) file="$WORK/out/import-$SEQ.jpg"; set -- import -window root -quality 90 "$file" ;;
  esac
  SEQ=$((SEQ + 1))
  RUN_START=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$WORK/rss" "$@" >/dev/null 2>"$WORK/stderr" &
  pid=$!
  echo "$pid $EPOCHSECONDS" >"$WORK/running"
  wait "$pid"
  rc=$?
  RUN_END=$EPOCHREALTIME
  : >"$WORK/running"
  RUN_RSS=$(tail -n 1 "$WORK/rss")
  if [ "$tool" = kadrix ]; then
    file=$(ls -1 "$WORK/kx/screenshots"/*.jpg 2>/dev/null | head -n 1)
  fi
  RUN_FILE=$file
  if [ "$rc" -ne 0 ] || [ -z "$file" ] || [ ! -s "$file" ]; then
    echo "$tool failed (exit status $rc):" >&2
    cat "$WORK/stderr" >&2
    return 1
  fi
}

echo "Capture benchmark: $RUNS runs per tool and size after one warm-up, round-robin"
echo "machine: $(nproc) cores, $(uname -sr), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -z "$SKIP_KADRIX" ]; then
  echo "kadrix: $KADRIX (tree $(git -C "$ROOT" describe --always --dirty 2>/dev/null || echo unknown), built $(date -r "$KADRIX" '+%F %T'))"
fi
echo "floor:  bench/floor.c, cc -O2, libjpeg-turbo $(dpkg-query -W -f '${Version}' libjpeg62-turbo 2>/dev/null)"
echo "floorsync: the floor with the file forced to the disk (fdatasync) before it is closed, as kadrix does"
echo "scrot:  $(scrot --version 2>&1 | head -n 1)"
echo "maim:   $(maim --version 2>&1 | head -n 1)"
echo "import: $(import -version 2>&1 | head -n 1)"
echo "Xvfb:   xvfb $(dpkg-query -W -f '${Version}' xvfb 2>/dev/null)"

for SIZE in $SIZES; do
  W=${SIZE%x*} H=${SIZE#*x}
  rm -rf "$WORK/kx" "$WORK/out"
  mkdir -p "$WORK/kx" "$WORK/out"
  [ -n "$SKIP_KADRIX" ] || cp "$KADRIX" "$WORK/kx/"

  KX_XVFB_TENTHS=100 start_xvfb "$WORK" "${SIZE}x24" 2>/dev/null || { echo "Xvfb did not start at $SIZE" >&2; exit 1; }

  convert -size "$SIZE" -seed 7 plasma:fractal -attenuate 0.6 +noise Gaussian \
    -depth 8 "$WORK/scene.png"   # 8 bits a channel, as on the screen, so a match is exact
  scene_show "$WORK/scene.png" "$WORK/root.png" /dev/null 300 ||
    { echo "the scene never appeared on the $SIZE screen" >&2; exit 1; }
  DISPLAY_PID=$SCENE_PID

  measure_rounds
  stop_size

  echo
  awk -v size="$SIZE" -v w="$W" -v h="$H" -v runs="$RUNS" -v order="$TOOLS" -v checkfile="$WORK/check" \
    -v rival=scrot -f "$ROOT/bench/capture-report.awk" "$WORK/figures"
done
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "to file: start to the JPEG whole under its name (last close_write or naming); whole: start to exit; peak: resident set;"
echo "xfloor, xscrot: whole run over the floor's and scrot's; JPEG: quality as identify estimates it and"
echo "chroma sampling; PSNR (dB) of the warm-up picture against the scene"
