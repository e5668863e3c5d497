#!/bin/bash
# Displays that fail the program while it opens its connection, each a stand-in server on a
# display number of its own:
#   silent  takes the connection and never answers (a hung X server): the run ends within
#           the bound with the reason on stderr;
#   dies    answers the connection's setup, then closes it (a server that dies while Xlib's
#           XOpenDisplay still talks to it): the run ends its own way, not with Xlib's line.
# Either way exit code 1, the one expected line on stderr, and nothing written.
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

# KIND: takes every connection and reads nothing, for longer than the program may wait
# (silent); or reads each client's setup request, answers it with a setup of one screen
# (depth 24, one TrueColor visual), and closes the connection (dies).
start_server() {
    rm -f "/tmp/.X11-unix/X$number"
    python3 -c '
import socket, struct, sys, time
kind, path = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen(8)
print("ready", flush=True)

def read(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data

def pad(n):
    return (4 - n % 4) % 4

def setup():
    vendor = b"Kadrix test"
    visual = struct.pack("<IBBHIIII", 0x21, 4, 8, 256, 0xFF0000, 0xFF00, 0xFF, 0)
    depth = struct.pack("<BBHI", 24, 0, 1, 0) + visual
    screen = struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xFFFFFF, 0, 0, 640, 480, 169, 127, 1, 1, 0x21, 0, 0, 24, 1) + depth
    formats = struct.pack("<BBBxxxxx", 1, 1, 32) + struct.pack("<BBBxxxxx", 24, 32, 32)
    body = (struct.pack("<IIIIHHBBBBBBBBxxxx", 1, 0x00200000, 0x001FFFFF, 0, len(vendor), 0xFFFF, 1, 2, 0, 0, 32, 32, 8, 255)
            + vendor + b"\0" * pad(len(vendor)) + formats + screen)
    return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body

held = []
s.settimeout(1)
end = time.time() + 60
while time.time() < end:
    try:
        conn, _ = s.accept()
    except socket.timeout:
        continue
    if kind == "silent":
        held.append(conn)
        continue
    try:
        head = read(conn, 12)
        name, data = struct.unpack("<HH", head[6:10])
        read(conn, name + pad(name) + data + pad(data))
        conn.sendall(setup())
    except (EOFError, OSError):
        pass
    conn.close()
' "$1" "/tmp/.X11-unix/X$number" >"$WORK/aux/server.out" 2>&1 &
    SERVER_PID=$!
    track "$SERVER_PID"
    wait_until 50 grep -qx ready "$WORK/aux/server.out" || fail "the $1 display did not start: $(cat "$WORK/aux/server.out")"
}

export DISPLAY=:$number
for row in \
    "silent|Kadrix: Cannot read the screen. The X server \":$number\" gave no answer within 10 seconds." \
    "dies|Kadrix: The connection to the X server \":$number\" was lost."; do
    kind=${row%%|*} want=${row#*|}
    start_server "$kind"
    started=$(date +%s)
    RUN_RC=0
    (cd "$WORK" && LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 timeout -k 5 30 "$WORK/app/kadrix") >"$WORK/aux/out" 2>"$WORK/aux/err" ||
        RUN_RC=$?
    [ "$RUN_RC" != 124 ] || fail "$kind: the program still waited after 30s"
    took=$(($(date +%s) - started))
    note "$kind: ended after ${took}s with $RUN_RC: $(cat "$WORK/aux/err")"
    [ "$RUN_RC" = 1 ] && [ "$(cat "$WORK/aux/err")" = "$want" ] ||
        fail "$kind: exit code $RUN_RC, stderr '$(cat "$WORK/aux/err")'; expected 1 and '$want'"
    [ "$(files_under "$WORK/app" | tr '\n' ' ')" = "kadrix " ] || fail "$kind: files beside the program: $(files_under "$WORK/app")"
    stop_process "$SERVER_PID"
done
note "ok"
