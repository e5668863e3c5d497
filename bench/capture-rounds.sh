# Shared by bench/x11-capture.sh and bench/wayland-capture.sh (sourced, bash, after
# tools/lib.sh): the rounds of one size once its scene shows. Uses the caller's TOOLS, RUNS,
# WORK, SKIP_KADRIX, CLOSEWATCH and WATCH_PID, and its run_tool (which sets RUN_FILE,
# RUN_START, RUN_END, RUN_RSS) and closed_at. Writes WORK/check (the warm-up's pictures) and
# WORK/figures (one line a run).
measure_rounds() {
  # Warm-up round: fills the caches, and shows that every tool wrote the whole picture.
  SEQ=0
  : >"$WORK/check"
  for tool in $TOOLS; do
    run_tool "$tool" || exit 1
    read -r dims quality sampling < <(identify -format '%wx%h %Q %[jpeg:sampling-factor]' "$RUN_FILE")
    case $sampling in
      2x2,1x1,1x1) sampling=4:2:0 ;;
      1x1,1x1,1x1) sampling=4:4:4 ;;
    esac
    psnr=$(compare -metric PSNR "$WORK/scene.png" "$RUN_FILE" null: 2>&1)
    echo "$tool $dims q$quality/$sampling $psnr" >>"$WORK/check"
    rm -f "$RUN_FILE"
  done

  # Stamp every closed JPEG the moment inotify reports it.
  [ -n "$SKIP_KADRIX" ] || [ -d "$WORK/kx/screenshots" ] ||
    { echo "kadrix made no screenshots folder beside itself" >&2; exit 1; }
  : >"$WORK/closed"
  : >"$WORK/watch.err"
  dirs=("$WORK/out")
  [ -n "$SKIP_KADRIX" ] || dirs+=("$WORK/kx/screenshots")
  "$CLOSEWATCH" "$WORK/closed" "${dirs[@]}" 2>"$WORK/watch.err" &
  WATCH_PID=$!
  wait_until 50 grep -q 'Watches established' "$WORK/watch.err" || { cat "$WORK/watch.err" >&2; exit 1; }

  set -- $TOOLS
  ntools=$#
  : >"$WORK/figures"
  for ((round = 0; round < RUNS; round++)); do
    for ((k = 0; k < ntools; k++)); do
      idx=$(( (round + k) % ntools + 1 ))
      tool=${!idx}
      run_tool "$tool" || exit 1
      closed=""
      for _ in $(seq 100); do
        closed=$(closed_at "$RUN_FILE")
        [ -n "$closed" ] && break
        sleep 0.01
      done
      [ -n "$closed" ] || { echo "no close_write or naming seen for $RUN_FILE" >&2; exit 1; }
      echo "$tool $RUN_START $closed $RUN_END $RUN_RSS $(stat -c %s "$RUN_FILE")" >>"$WORK/figures"
      rm -f "$RUN_FILE"
    done
  done
}
