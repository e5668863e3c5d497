#!/bin/sh
# Runs one fuzzing harness of tests/fuzz, built by the fuzz preset
# (cmake --preset fuzz && cmake --build --preset fuzz).
#
#   run.sh HARNESS SECONDS     fuzzes it for that long, from its seeds (HARNESS/corpus) and
#                              what earlier runs kept (BUILD/work/HARNESS); prints libFuzzer's
#                              figures at the end. A finding's input goes to
#                              BUILD/findings/HARNESS/, and the run fails.
#   run.sh --keep-going HARNESS SECONDS
#                              the same, on past each finding (libFuzzer's fork mode), for
#                              long runs that should count every finding
#   run.sh --corpus HARNESS    runs it once over each of its seeds
#   run.sh --findings HARNESS  runs it once over each input of an earlier finding
#                              (HARNESS/findings), naming each that still fails
#   run.sh --list              the harnesses
#
# BUILD is KADRIX_FUZZ_BUILD, else build/fuzz/tests/fuzz of this checkout.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${KADRIX_FUZZ_BUILD:-$ROOT/build/fuzz/tests/fuzz}

usage() {
  sed -n '2,18s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

# System libraries' own leaks are theirs (tests/lsan.supp); UBSan's reports end the run as
# ASan's do, with the stack.
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

harness() {
  [ -d "$HERE/$1" ] || { echo "run.sh: no harness $1 (run.sh --list)" >&2; exit 2; }
  program=$BUILD/fuzz_$1
  [ -x "$program" ] || { echo "run.sh: $program is not built (cmake --build --preset fuzz)" >&2; exit 2; }
}

# One input at a time: libFuzzer stops at the first that fails.
run_each() {
  failed=0 count=0
  for input in "$2"/*; do
    [ -f "$input" ] || continue
    count=$((count + 1))
    if "$program" -timeout=20 "$input" >"$BUILD/last-$1.log" 2>&1; then
      echo "passes: $input"
    else
      failed=$((failed + 1))
      echo "FAILS:  $input"
      grep -E '==fuzz== finding|^==[0-9]+==ERROR|runtime error|^SUMMARY' "$BUILD/last-$1.log" | head -n 5 | sed 's/^/        /'
    fi
  done
  echo "$1: $failed of $count inputs fail"
  [ "$failed" -eq 0 ]
}

# Fuzzes HARNESS for SECONDS, with libFuzzer's further options after them.
fuzz() {
  harness "$1"
  case $2 in *[!0-9]*|"") usage ;; esac
  work=$BUILD/work/$1
  found=$BUILD/findings/$1
  mkdir -p "$work" "$found"
  name=$1 seconds=$2
  shift 2
  # New inputs go into the work folder only; the seeds in the source tree stay as they are.
  exec "$program" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 -artifact_prefix="$found/" "$@" \
    "$work" "$HERE/$name/corpus"
}

case ${1:-} in
--list)
  for dir in "$HERE"/*/; do [ -d "$dir/corpus" ] && basename "$dir"; done
  ;;
--corpus|--findings)
  [ $# -eq 2 ] || usage
  harness "$2"
  run_each "$2" "$HERE/$2/${1#--}"
  ;;
--keep-going)
  [ $# -eq 3 ] || usage
  fuzz "$2" "$3" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1
  ;;
-*|"")
  usage
  ;;
*)
  [ $# -eq 2 ] || usage
  fuzz "$1" "$2"
  ;;
esac
