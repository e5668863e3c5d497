#!/bin/sh
# tools/lib.sh under the shell SHELL (sh and bash both source it): waits with a bound, also
# one inside another and one bounded by a process's life; what a script started ended at
# its end, on TERM and, through the guard, after SIGKILL; processes found by their mark;
# and the socket file a killed Xvfb leaves, removed only while it is still that server's.
# Usage: shell-lib.sh SHELL LIB WORK
set -eu
SH=$1 LIB=$2 WORK=$3
. "$LIB"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
note() { echo "-- $*"; }
gone() { ! kill -0 "$1" 2>/dev/null; }

rm -rf "$WORK"
mkdir -p "$WORK"
cleanup_traps

note "wait_until counts its tries, also with a wait inside each"
tries=0
count_to() { tries=$((tries + 1)); [ "$tries" -ge "$1" ]; }
wait_until 5 count_to 3 && [ "$tries" = 3 ] || fail "success on the third try: $tries tries"
tries=0
if wait_until 4 count_to 99; then fail "wait_until 4 succeeded on a command that fails"; fi
[ "$tries" = 4 ] || fail "wait_until 4 on a failing command tried $tries times"
outer=0
inner_gives_up() {
  outer=$((outer + 1))
  wait_until 2 false || true
  [ "$outer" -ge 3 ]
}
wait_until 5 inner_gives_up && [ "$outer" = 3 ] ||
  fail "a wait inside a wait: the outer one ended after $outer tries, expected success on the third"

note "wait_while_alive: 0 on success, 1 at its bound, 2 once the process has ended"
sleep 300 &
alive=$!
sleep 0.2 &
short=$!
# want, process, tries, command
for case in "0 $alive 600 true" "1 $alive 3 false" "2 $short 600 false"; do
  set -- $case
  rc=0
  wait_while_alive "$2" "$3" "$4" || rc=$?
  [ "$rc" = "$1" ] || fail "wait_while_alive $2 $3 $4 gave $rc, expected $1"
done
stop_process "$alive"
gone "$alive" || fail "stop_process left $alive running"

note "stop_process: KILL for a process that ignores TERM"
"$SH" -c 'trap "" TERM; : >"$1"; while :; do sleep 1; done' sh "$WORK/deaf-ready" &
deaf=$!
wait_until 100 test -e "$WORK/deaf-ready" || fail "the process ignoring TERM did not start"
stop_process "$deaf"
gone "$deaf" || fail "stop_process left the process that ignores TERM running"

# A script that starts a tracked process and a process group (its leader and a member),
# under a guard, says it is ready and ends as WAY says: by itself, or waits to be ended.
cat >"$WORK/child.sh" <<'EOF'
. "$1"
dir=$2 way=$3
cleanup_traps
guard_start "$dir/pids"
echo "$GUARD_PID" >"$dir/guard"
sleep 300 &
track_process "$!"
echo "$!" >"$dir/tracked"
start_group "$dir/group.log" sh -c 'sleep 300 & echo $! >"$1"; wait' sh "$dir/member"
echo "$LAST_GROUP" >"$dir/leader"
wait_until 100 test -s "$dir/member"
: >"$dir/ready"
[ "$way" = end ] && exit 0
while :; do sleep 1; done
EOF
for way in end TERM KILL; do
  note "what a script started goes when it ends ($way)"
  dir=$WORK/child-$way
  mkdir -p "$dir"
  "$SH" "$WORK/child.sh" "$LIB" "$dir" "$way" &
  child=$!
  if ! wait_until 100 test -e "$dir/ready"; then
    fail "$way: the script did not get ready"
    stop_process "$child"
    continue
  fi
  [ "$way" = end ] || kill -"$way" "$child"
  wait "$child" 2>/dev/null || true
  for what in tracked leader member guard; do
    pid=$(cat "$dir/$what")
    # The guard looks once a second.
    wait_until 100 gone "$pid" || { fail "$way: the $what process $pid still runs"; kill -9 "$pid" 2>/dev/null || true; }
  done
done

note "kill_marked ends what carries the mark and nothing else"
env "KADRIX_LIB_TEST=$WORK" sleep 300 &
marked=$!
sleep 300 &
unmarked=$!
track_process "$marked"
track_process "$unmarked"
# The mark is in the process's environment once env has started sleep with it.
wait_until 100 grep -qzxF "KADRIX_LIB_TEST=$WORK" "/proc/$marked/environ" || fail "the marked process carries no mark"
# One that ignores TERM is killed after the bounded wait.
env "KADRIX_LIB_TEST=$WORK" "$SH" -c 'trap "" TERM; : >"$1"; while :; do sleep 1; done' sh "$WORK/deaf-marked-ready" &
deaf_marked=$!
track_process "$deaf_marked"
wait_until 100 test -e "$WORK/deaf-marked-ready" || fail "the marked process ignoring TERM did not start"
kill_marked "KADRIX_LIB_TEST=$WORK"
wait_until 100 gone "$marked" || fail "the marked process still runs"
wait_until 100 gone "$deaf_marked" || fail "the marked process that ignores TERM still runs"
gone "$unmarked" && fail "the unmarked process was ended too"
stop_process "$unmarked"

note "the socket file of a killed Xvfb goes, but not a newer file of that name"
for case in own newer; do
  mkdir -p "$WORK/xvfb-$case"
  start_xvfb "$WORK/xvfb-$case" 320x240x24 || { fail "$case: no Xvfb"; continue; }
  socket=/tmp/.X11-unix/X${DISPLAY#:}
  [ -S "$socket" ] || { fail "$case: Xvfb $DISPLAY made no socket file $socket"; continue; }
  kill -KILL "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null || true
  [ -S "$socket" ] || { fail "$case: the killed Xvfb left no socket file: nothing to remove"; continue; }
  if [ "$case" = newer ]; then
    # Another program's file under that name, made after the server went.
    rm -f "$socket"
    mkfifo "$socket"
    cleanup_push "[ ! -p '$socket' ] || rm -f '$socket'"
  fi
  stop_xvfb "$XVFB_PID" "$WORK/xvfb-$case"
  case $case in
    own) [ ! -e "$socket" ] || fail "the socket file of the killed Xvfb is still there" ;;
    newer) [ -p "$socket" ] || fail "the newer file under the killed Xvfb's name was removed" ;;
  esac
done

[ "$failed" = 0 ] || exit 1
note "ok"
