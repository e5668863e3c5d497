#!/bin/bash
# Failures that name their own cause. Run without a display, so that the message the box
# would show comes on stderr (exit code 1) and can be read word for word:
# - beside a program whose folder cannot be written to, "screenshots" cannot be made, and
#   the message gives that failure's reason, not "No such file or directory";
# - a program whose path is longer than the system will tell (PATH_MAX) says it cannot find
#   its own folder, instead of writing into the working folder.
# Neither run leaves a file anywhere.
# Usage: reasons.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8

# Runs PROGRAM from FOLDER without a display; the exit code goes to RUN_RC, stderr to
# WORK/aux/err.
run_without_display() {
    local folder=$1 program=$2
    RUN_RC=0
    (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY LANG=$LOCALE LC_ALL=$LOCALE \
        timeout -k 5 "$RUN_TIMEOUT" "$program") >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
    note "exit code $RUN_RC, stderr: $(cat "$WORK/aux/err")"
    [ "$RUN_RC" = 1 ] || fail "the exit code is $RUN_RC, expected 1"
}

expect_no_new_files() {
    local now
    now=$(files_under "$WORK" | grep -v '^aux/')
    [ "$now" = "$1" ] || fail "files changed: $(comm -3 <(echo "$1") <(echo "$now") | tr '\n' ' ')"
}

note "a folder that cannot be written to"
# Root may write anywhere the permissions forbid; an immutable folder stops it too. The
# program's folder is made immutable only for the run.
unwritable() {
    if [ "$(id -u)" = 0 ]; then
        chattr "$1" "$WORK/app"
    else
        chmod "$([ "$1" = +i ] && echo a-w || echo u+w)" "$WORK/app"
    fi
}
cleanup_push 'unwritable -i 2>/dev/null'
unwritable +i || { echo "SKIP: cannot make a folder unwritable here (chattr +i refused)"; exit 77; }
before=$(files_under "$WORK" | grep -v '^aux/')
from=$(date +%s)
run_without_display "$WORK" "$WORK/app/kadrix"
to=$(date +%s)
unwritable -i
expect_no_new_files "$before"
reason=$([ "$(id -u)" = 0 ] && echo "Operation not permitted" || echo "Permission denied")
name=$(sed -n 's|^Kadrix: Cannot create file ".*/screenshots/\(.*\)"\. .*|\1|p' "$WORK/aux/err")
[ -n "$name" ] && [ "$(cat "$WORK/aux/err")" = "Kadrix: Cannot create file \"$WORK/app/screenshots/$name\". $reason." ] ||
    fail "stderr says '$(cat "$WORK/aux/err")', expected 'Kadrix: Cannot create file \"$WORK/app/screenshots/<name>\". $reason.'"
expect_name "$name" "$from" "$to" "$BUILD" "$LOCALE"

note "a path longer than PATH_MAX"
# Folders of 200 characters each, entered one at a time: no system call ever sees the whole
# path, which is over 4096 bytes.
deep=$WORK/deep
mkdir "$deep"
cd "$deep"
for i in $(seq 22); do
    part=$(printf 'level-%02d-%0190d' "$i" 0)
    mkdir "$part"
    cd "$part"
done
cp "$WORK/app/kadrix" ./kadrix
depth=$(pwd | wc -c)
[ "$depth" -gt 4096 ] || fail "the folder's path is only $depth bytes"
cd "$WORK"
before=$(files_under "$WORK" | grep -v '^aux/')
RUN_RC=0
(cd "$deep" && for i in $(seq 22); do cd level-"$(printf '%02d' "$i")"-*; done &&
    env -u DISPLAY -u WAYLAND_DISPLAY LANG=$LOCALE LC_ALL=$LOCALE timeout -k 5 "$RUN_TIMEOUT" ./kadrix) \
    >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
# AddressSanitizer, in the test build, warns on stderr that it cannot read the path either.
grep -v '^==[0-9]*==WARNING: reading executable name failed' "$WORK/aux/err" >"$WORK/aux/err.own" || true
mv "$WORK/aux/err.own" "$WORK/aux/err"
note "exit code $RUN_RC, stderr: $(cat "$WORK/aux/err")"
[ "$RUN_RC" = 1 ] || fail "the exit code is $RUN_RC, expected 1"
[ "$(cat "$WORK/aux/err")" = "Kadrix: Cannot find the program's own folder. File name too long." ] ||
    fail "stderr says '$(cat "$WORK/aux/err")', expected the program's own folder cannot be found: File name too long"
expect_no_new_files "$before"
note "ok"
