#!/bin/bash
# Runs an end-to-end script on a stand-in program that breaks one rule at a time, and
# requires the script to fail for that reason, so that its checks are known to bite. The
# stand-in behaving must pass, or the failures would prove nothing.
# Usage: faults.sh STANDIN WINE_RUN PROBE WORK SCRIPT [ARGS...]
set -eu
STANDIN=$1 WINE_RUN=$2 PROBE=$3 WORK=$4 SCRIPT=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)

# fault | what the script must say; "none" is the stand-in behaving
case $SCRIPT in
    capture.sh) cases="
none|
shift|the picture is not the screen
swap-rb|the picture is not the screen
window-first|the picture is not the screen
size|the picture is 1904x1080
quality|quality, sampling and interlace are '75
progressive|frame marker C2
name-24h|is not the en_US.UTF-8 form
two-files|expected exactly one new file
write-cwd|expected exactly one new file
exit-code|exit_code is '3'
no-window|the main window was never visible
stays-open|timed_out is '1'" ;;
    failure.sh) cases="
none|
icon|box_icon is 'exclamation'
buttons|box_buttons is 'OK|Cancel'
text|the box says
box-late|form_visible_with_box is '1'" ;;
    *) echo "no faults listed for $SCRIPT" >&2; exit 2 ;;
esac

mkdir -p "$WORK"
failed=0 count=0
while IFS='|' read -r fault expected; do
    [ -n "$fault" ] || continue
    count=$((count + 1))
    log=$WORK/$fault.log
    rc=0
    KADRIX_STANDIN_FAULT=$fault E2E_TIMEOUT_MS=10000 \
        bash "$here/$SCRIPT" "$STANDIN" "$WINE_RUN" "$PROBE" "$WORK/run" "$@" >"$log" 2>&1 || rc=$?
    if [ "$fault" = none ]; then
        [ "$rc" = 0 ] && echo "ok   stand-in behaving passes" ||
            { echo "FAIL stand-in behaving does not pass:"; sed 's/^/     /' "$log"; failed=$((failed + 1)); }
    elif [ "$rc" != 0 ] && grep -q "^FAIL: .*$expected" "$log"; then
        echo "ok   $fault: $(grep '^FAIL: ' "$log")"
    else
        echo "FAIL $fault was not caught as expected ('$expected'):"
        sed 's/^/     /' "$log"
        failed=$((failed + 1))
    fi
done <<<"$cases"
[ "$failed" = 0 ] || { echo "$failed of $count cases wrong"; exit 1; }
