# Shared by the end-to-end scripts (sourced, bash). Every script gets the same first four
# arguments: EXE WINE_RUN PROBE WORK. WORK is this test's own folder and is made afresh.
set -eu

EXE=$1 WINE_RUN=$2 PROBE=$3 WORK=$4
shift 4

# How long the probe lets the program run before it gives up on it.
E2E_TIMEOUT_MS=${E2E_TIMEOUT_MS:-60000}

source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../pictures.sh"
BUILD=windows

# What the script started is ended on exit (tools/lib.sh). A folder a script made immutable
# for a run must not outlive it.
cleanup_traps
cleanup_push '[ -z "${IMMUTABLE:-}" ] || chattr -i "$IMMUTABLE" 2>/dev/null'

# A run killed before it could clean up may have left the program's folder immutable.
[ ! -d "$WORK/app" ] || [ "$(id -u)" != 0 ] || chattr -i "$WORK/app" 2>/dev/null || true
rm -rf "$WORK"
mkdir -p "$WORK/app" "$WORK/aux"
cp "$EXE" "$WORK/app/kadrix.exe"

# A private virtual display on a free number (tools/lib.sh: Xvfb picks it).
start_display() {
    local rc=0
    start_xvfb "$WORK/aux" 1920x1080x24 2>/dev/null || rc=$?
    [ "$rc" != 2 ] || fail "Xvfb did not start: $(cat "$WORK/aux/xvfb.log")"
    [ "$rc" = 0 ] || fail "Xvfb gave no display number"
    DISPLAY=$XVFB_DISPLAY
    export DISPLAY
    xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY does not answer"
    note "display $DISPLAY"
}

# The same folder as Wine's programs see it, through the Z: drive.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# Runs the probe on WORK/app/kadrix.exe with the locale given; the report goes to
# WORK/aux/report and into the log.
run_probe() {
    local locale=$1 rc=0
    shift
    (cd "$WORK" && LANG=$locale LC_ALL=$locale "$WINE_RUN" "$PROBE" --timeout-ms "$E2E_TIMEOUT_MS" "$@" \
        "$(winpath "$WORK/app/kadrix.exe")") >"$WORK/aux/report" 2>"$WORK/aux/wine.log" || rc=$?
    sed 's/^/   /' "$WORK/aux/report"
    [ "$rc" = 0 ] || fail "the probe ended with $rc: $(cat "$WORK/aux/wine.log")"
}

value() { sed -n "s/^$1=//p" "$WORK/aux/report"; }

expect() {
    local got
    got=$(value "$1")
    [ "$got" = "$2" ] || fail "$1 is '$got', expected '$2'"
}

# The program exited by itself with the code given (0, or 1 after a failure), after its form
# was shown and closed itself, with the client area given (322x103 at 96 dpi).
expect_form_came_and_went() {
    local client=${1:-322x103} code=${2:-0}
    expect started 1
    expect timed_out 0
    expect exit_code "$code"
    expect form_count 1
    local shown gone
    shown=$(value form_shown_ms) gone=$(value form_gone_ms)
    [ "$shown" -ge 0 ] || fail "the main window was never visible"
    [ "$gone" -ge "$shown" ] || fail "the main window did not close"
    expect form_caption Kadrix
    expect form_client "$client"
}

# Covers the display with the scene in a window of its own and reads back what the X server
# holds, which is what the program should find on the screen (tools/lib.sh). Not the root
# window's background: Wine paints the root black when it first starts on a display.
show_scene() {
    local scene=$1 ref=$2 rc=0
    scene_show "$scene" "$ref" "$WORK/aux/display.log" 100 || rc=$?
    [ "$rc" != 2 ] || fail "display did not start: $(cat "$WORK/aux/display.log")"
    [ "$rc" = 0 ] || fail "the display does not show the scene"
}

# The box says the file could not be created in screenshots beside the exe, under a name
# the clock gave between FROM and TO, for REASON (the system's words, without full stop).
expect_create_failure_text() {
    local reason=$1 from=$2 to=$3 locale=$4 folder text name found=
    folder="$(winpath "$WORK/app")\\screenshots"
    text=$(value box_text)
    while read -r name; do
        [ "$text" = "Cannot create file \"$folder\\$name\". $reason." ] && found=$name
    done < <(names_between "$from" "$to" "$(name_format "$BUILD" "$locale")")
    [ -n "$found" ] ||
        fail "the box says '$text', expected 'Cannot create file \"$folder\\<name>\". $reason.' with <name> made by the clock during the run"
}
