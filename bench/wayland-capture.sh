#!/bin/bash
# Figures for the native kadrix under a Wayland compositor, against grim piped into cjpeg and
# a floor program (bench/wayland-floor.c: one wlr-screencopy capture into shared memory,
# libjpeg-turbo with kadrix's settings, nothing else), on headless sway (pixman renderer)
# whose one output shows a photographic-noise scene.
#
# Usage: bench/wayland-capture.sh [runs] [--no-kadrix]
#   runs        measured runs per tool and size, after one warm-up (default 9)
#   --no-kadrix leave kadrix out (also NO_KADRIX=1); SIZES="WxH ..." picks other output sizes
#
# Each round runs every tool once, in an order that rotates from round to round, so drift on
# the machine hits them all alike. Per run: the time from the start to the JPEG being there whole
# (stamped by bench/closewatch.c: its last close_write, or its naming), the whole run (start to exit)
# and the peak resident memory (GNU time's %M; for grim | cjpeg the larger of the two).
#
# sway refuses to run as root: it runs as nobody, in a runtime folder of its own. The tools
# run as root, which may open nobody's sockets; kadrix's window goes to sway's XWayland,
# which is opened to root for it.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tools/lib.sh"
source "$ROOT/bench/capture-rounds.sh"
RUNS=9
SKIP_KADRIX=${NO_KADRIX:-}
for arg; do
  case $arg in
    --no-kadrix) SKIP_KADRIX=1 ;;
    ''|*[!0-9]*) echo "usage: bench/wayland-capture.sh [runs] [--no-kadrix]" >&2; exit 2 ;;
    *) RUNS=$arg ;;
  esac
done
[ "$RUNS" -ge 1 ] || { echo "runs must be at least 1" >&2; exit 2; }
SIZES=${SIZES:-1920x1080 3840x2160}
KADRIX="$ROOT/build/linux/app/kadrix"
PROTOCOL="$ROOT/build/linux/deps/wayland/share/protocols/wlr-screencopy-unstable-v1.xml"
GEN="$ROOT/build/bench/wayland"
FLOOR="$GEN/wayland-floor"
LIMIT=60   # seconds a single run may take before the watchdog ends it
USER_ID=65534

if [ -z "$SKIP_KADRIX" ] && [ ! -x "$KADRIX" ]; then
  echo "no $KADRIX: build it first with" >&2
  echo "  cmake --preset linux && cmake --build --preset linux --target kadrix" >&2
  echo "or leave it out with --no-kadrix" >&2
  exit 1
fi
if [ ! -f "$PROTOCOL" ]; then
  echo "no $PROTOCOL:" >&2
  echo "the floor program needs the wlr-screencopy protocol, which the linux preset's build puts there" >&2
  echo "  cmake --preset linux && cmake --build --preset linux" >&2
  exit 1
fi
for tool in sway swaymsg swaybg Xwayland xhost grim cjpeg wayland-scanner convert compare identify cc setpriv /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/setup.sh" >&2; exit 1; }
done

if [ ! -x "$FLOOR" ] || [ "$ROOT/bench/wayland-floor.c" -nt "$FLOOR" ] || [ "$PROTOCOL" -nt "$FLOOR" ]; then
  mkdir -p "$GEN"
  wayland-scanner client-header "$PROTOCOL" "$GEN/wlr-screencopy-unstable-v1-client-protocol.h" &&
    wayland-scanner private-code "$PROTOCOL" "$GEN/wlr-screencopy-unstable-v1-protocol.c" &&
    cc -O2 -I"$GEN" -o "$FLOOR" "$ROOT/bench/wayland-floor.c" "$GEN/wlr-screencopy-unstable-v1-protocol.c" \
      -lwayland-client -ljpeg || exit 1
fi
CLOSEWATCH="$ROOT/build/bench/closewatch"
if [ ! -x "$CLOSEWATCH" ] || [ "$ROOT/bench/closewatch.c" -nt "$CLOSEWATCH" ]; then
  mkdir -p "$(dirname "$CLOSEWATCH")"
  cc -O2 -o "$CLOSEWATCH" "$ROOT/bench/closewatch.c" || exit 1
fi

TOOLS="floor floorsync grim"
[ -n "$SKIP_KADRIX" ] || TOOLS="kadrix $TOOLS"

WORK=$(mktemp -d)
chmod 755 "$WORK"   # the compositor's user reads the scene
SWAY_PID="" WATCH_PID="" WATCHDOG_PID="" RUNTIME=""
# What the compositor starts (swaybg, XWayland) carries this mark in its environment.
MARK="KADRIX_BENCH_WORK=$WORK"
stop_size() {
  local pid
  for pid in $WATCH_PID $SWAY_PID; do kill "$pid" 2>/dev/null; done
  for pid in $WATCH_PID $SWAY_PID; do wait "$pid" 2>/dev/null; done
  kill_marked "$MARK"
  [ -z "$RUNTIME" ] || rm -rf "$RUNTIME"
  WATCH_PID="" SWAY_PID="" RUNTIME=""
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

# Headless sway with one output of SIZE showing SCENE, and XWayland, open to root. Exports
# XDG_RUNTIME_DIR, WAYLAND_DISPLAY and DISPLAY.
start_sway() {
  local size=$1 scene=$2 socket
  RUNTIME=$(mktemp -d /tmp/kadrix-bench.XXXXXX)   # short: socket paths must fit in 108 bytes
  mkdir -p "$RUNTIME/home"
  chown -R "$USER_ID:$USER_ID" "$RUNTIME"
  cat >"$WORK/sway.conf" <<EOF
for_window [shell="xwayland"] floating enable
xwayland enable
output HEADLESS-1 resolution $size position 0 0 bg $scene stretch
exec sh -c 'echo "\$DISPLAY" >$RUNTIME/home/display'
EOF
  setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups env -i PATH=/usr/bin:/bin HOME="$RUNTIME/home" \
    XDG_RUNTIME_DIR="$RUNTIME" "$MARK" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$WORK/sway.conf" </dev/null >"$WORK/sway.log" 2>&1 &
  SWAY_PID=$!
  wait_until 150 eval 'socket=$(wayland_socket_in "$RUNTIME")' ||
    { echo "sway did not start at $size:" >&2; tail -n 20 "$WORK/sway.log" >&2; exit 1; }
  wait_until 100 test -s "$RUNTIME/home/display" || { echo "sway told no XWayland display" >&2; exit 1; }
  export XDG_RUNTIME_DIR=$RUNTIME WAYLAND_DISPLAY=$socket DISPLAY
  DISPLAY=$(cat "$RUNTIME/home/display")
  x_open_to_root "$USER_ID" "$DISPLAY" 150 || { echo "XWayland $DISPLAY did not let root in" >&2; exit 1; }
}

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
    grim)   file="$WORK/out/grim-$SEQ.jpg"; set -- sh -c 'grim -t ppm - | cjpeg -quality 90 >"$1"' sh "$file" ;;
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

echo "Wayland capture benchmark: $RUNS runs per tool and size after one warm-up, round-robin"
echo "machine: $(nproc) cores, $(uname -sr), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -z "$SKIP_KADRIX" ]; then
  echo "kadrix: $KADRIX (tree $(git -C "$ROOT" describe --always --dirty 2>/dev/null || echo unknown), built $(date -r "$KADRIX" '+%F %T'))"
fi
echo "floor:  bench/wayland-floor.c, cc -O2, libjpeg-turbo $(dpkg-query -W -f '${Version}' libjpeg62-turbo 2>/dev/null), protocol version $(sed -n 's/.*interface name="zwlr_screencopy_manager_v1" version="\([0-9]*\)".*/\1/p' "$PROTOCOL")"
echo "floorsync: the floor with the file forced to the disk (fdatasync) before it is closed, as kadrix does"
echo "grim:   grim $(dpkg-query -W -f '${Version}' grim 2>/dev/null) -t ppm | cjpeg -quality 90 ($(dpkg-query -W -f '${Version}' libjpeg-turbo-progs 2>/dev/null))"
echo "sway:   $(sway --version 2>&1 | head -n 1), headless, pixman renderer"

for SIZE in $SIZES; do
  W=${SIZE%x*} H=${SIZE#*x}
  rm -rf "$WORK/kx" "$WORK/out"
  mkdir -p "$WORK/kx" "$WORK/out"
  [ -n "$SKIP_KADRIX" ] || cp "$KADRIX" "$WORK/kx/"

  convert -size "$SIZE" -seed 7 plasma:fractal -attenuate 0.6 +noise Gaussian \
    -depth 8 "$WORK/scene.png"   # 8 bits a channel, as on the output, so a match is exact
  chmod 644 "$WORK/scene.png"
  start_sway "$SIZE" "$WORK/scene.png"
  wait_until 300 eval 'grim -t ppm "$WORK/output.ppm" 2>/dev/null &&
    [ "$(compare -metric AE "$WORK/scene.png" "$WORK/output.ppm" null: 2>&1)" = 0 ]' ||
    { echo "the scene never appeared on the $SIZE output" >&2; exit 1; }

  measure_rounds
  stop_size

  echo
  awk -v size="$SIZE" -v w="$W" -v h="$H" -v runs="$RUNS" -v order="$TOOLS" -v checkfile="$WORK/check" \
    -v rival=grim -f "$ROOT/bench/capture-report.awk" "$WORK/figures"
done
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "to file: start to the JPEG whole under its name (last close_write or naming); whole: start to exit; peak: resident set (grim:"
echo "the larger of grim and cjpeg); xfloor, xgrim: whole run over the floor's and grim | cjpeg's; JPEG:"
echo "quality as identify estimates it and chroma sampling; PSNR (dB) of the warm-up picture against the scene"
