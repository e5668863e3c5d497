#!/bin/bash
# A display that takes the connection and never answers (a hung X server): the run ends
# within the bound with the reason on stderr and exit code 1, and writes nothing.
# Usage: silent.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

# A display number of our own: its lock file claimed the way X servers claim theirs, so
# that no Xvfb of a test beside this one takes it.
number=""
for n in $(seq 200 299); do
    if (set -C; echo "$$" >"/tmp/.X$n-lock") 2>/dev/null; then
        number=$n
        break
    fi
done
[ -n "$number" ] || fail "no free display number"
cleanup_silent() { rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"; }
cleanup_push cleanup_silent
mkdir -p /tmp/.X11-unix
rm -f "/tmp/.X11-unix/X$number"
# Takes every connection and reads nothing, for longer than the program may wait.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
print("ready", flush=True)
held = []
s.settimeout(1)
end = time.time() + 60
while time.time() < end:
    try:
        held.append(s.accept())
    except socket.timeout:
        pass
' "/tmp/.X11-unix/X$number" >"$WORK/aux/silent.out" 2>&1 &
track $!
wait_until 50 grep -qx ready "$WORK/aux/silent.out" || fail "the silent display did not start: $(cat "$WORK/aux/silent.out")"

export DISPLAY=:$number
started=$(date +%s)
RUN_RC=0
(cd "$WORK" && LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 timeout -k 5 30 "$WORK/app/kadrix") >"$WORK/aux/out" 2>"$WORK/aux/err" ||
    RUN_RC=$?
[ "$RUN_RC" != 124 ] || fail "the program still waited after 30s"
took=$(($(date +%s) - started))
note "ended after ${took}s with $RUN_RC: $(cat "$WORK/aux/err")"
want="Kadrix: Cannot read the screen. The X server \":$number\" gave no answer within 10 seconds."
[ "$RUN_RC" = 1 ] && [ "$(cat "$WORK/aux/err")" = "$want" ] ||
    fail "exit code $RUN_RC, stderr '$(cat "$WORK/aux/err")'; expected 1 and '$want'"
[ "$(files_under "$WORK/app" | tr '\n' ' ')" = "kadrix " ] || fail "files beside the program: $(files_under "$WORK/app")"
note "ok"
