#!/bin/bash
# Runs an end-to-end script on a stand-in program that breaks one rule at a time, and
# requires the script to fail for that reason, so that its checks are known to bite. The
# stand-in behaving must pass first, or the failures would prove nothing.
# Usage: faults.sh STANDIN WINE_RUN PROBE WORK SCRIPT [SCRIPT_ARGS...] -- FAULT...
set -eu
STANDIN=$1 WINE_RUN=$2 PROBE=$3 WORK=$4 SCRIPT=$5
shift 5
args=()
while [ "$1" != -- ]; do
    args+=("$1")
    shift
done
shift
here=$(cd "$(dirname "$0")" && pwd)

# What the script must say about each fault of the stand-in.
declare -A says=(
    [shift]="the picture is not the screen"
    [swap-rb]="the picture is not the screen"
    [window-first]="the picture is not the screen"
    [size]="the picture is 1904x1080"
    [quality]="quality, sampling and interlace are '75"
    [progressive]="frame marker C2"
    [name-24h]="is not the en_US.UTF-8 form"
    [two-files]="expected exactly one new file"
    [write-cwd]="expected exactly one new file"
    [mkdir-strict]="box_count is '1', expected '0'"
    [max-path]="is not in screenshots beside the exe"
    [replace]="earlier files were changed or removed"
    [reason-of-file]="the box says"
    [exit-code]="exit_code is '3'"
    [failure-exit-0]="exit_code is '0', expected '1'"
    [no-window]="shown_order is '', expected 'form'"
    [stays-open]="timed_out is '1'"
    [icon]="box_icon is 'exclamation'"
    [buttons]="box_buttons is 'OK|Cancel'"
    [text]="the box says"
    [box-late]="the main window showed before the box"
)

mkdir -p "$WORK"
failed=0
for fault in none "$@"; do
    log=$WORK/$fault.log
    rc=0
    # The stand-in is done within some 3 s; a 10 s limit keeps "stays-open" short.
    KADRIX_STANDIN_FAULT=$fault E2E_TIMEOUT_MS=10000 \
        bash "$here/$SCRIPT" "$STANDIN" "$WINE_RUN" "$PROBE" "$WORK/run" "${args[@]}" >"$log" 2>&1 || rc=$?
    if [ "$fault" = none ]; then
        if [ "$rc" = 0 ]; then
            echo "ok   the stand-in behaving passes"
        else
            echo "FAIL the stand-in behaving does not pass:"
            sed 's/^/     /' "$log"
            exit 1
        fi
    elif [ -z "${says[$fault]+set}" ]; then
        echo "FAIL no expectation for fault '$fault'"
        failed=$((failed + 1))
    elif [ "$rc" != 0 ] && grep -qF -- "${says[$fault]}" <(grep '^FAIL: ' "$log"); then
        echo "ok   $fault: $(grep '^FAIL: ' "$log")"
    else
        echo "FAIL $fault was not caught as expected ('${says[$fault]}'):"
        sed 's/^/     /' "$log"
        failed=$((failed + 1))
    fi
done
[ "$failed" = 0 ] || { echo "$failed fault(s) not caught"; exit 1; }
