#!/usr/bin/python3
# An X display that serves no one and tells who knocks: it listens where an X client of
# DISPLAY=:N looks first and then (Xlib's and xcb's abstract socket @/tmp/.X11-unix/XN, and
# the file ROOT/tmp/.X11-unix/XN seen inside a root as /tmp/.X11-unix/XN), on the first N
# from 64 on that neither is taken, and writes N to READY once both listen. Each connection
# is closed at once, after a line in RECORD with the client's process, user and command line
# as the kernel gives them (SO_PEERCRED, taken at the connect). On SIGUSR1 it takes every
# connection already waiting and then writes "drained K", K counting the signals, so that
# a record read after that line holds every connection made before the signal. It ends on
# SIGTERM, and by itself once the process that started it is gone (killed outright, where
# no trap of its own ends the witness).
# Usage: x-witness.py ROOT READY RECORD
import os
import select
import signal
import socket
import struct
import sys

root, ready, record = sys.argv[1:4]
folder = os.path.join(root, "tmp/.X11-unix")


def listener(address):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(address)
    except OSError:
        s.close()
        return None
    s.listen(64)
    s.setblocking(False)
    return s


for number in range(64, 1000):
    path = os.path.join(folder, "X%d" % number)
    if os.path.lexists(path):
        continue
    abstract = listener("\0/tmp/.X11-unix/X%d" % number)
    if abstract is None:
        continue
    named = listener(path)
    if named is None:
        abstract.close()
        continue
    os.chmod(path, 0o777)
    break
else:
    sys.exit("x-witness.py: no free display number")

drains = 0
asked = 0
parent = os.getppid()


def on_drain(signum, frame):
    global asked
    asked += 1


def end():
    os.unlink(path)
    sys.exit(0)


def on_term(signum, frame):
    end()


signal.signal(signal.SIGUSR1, on_drain)
signal.signal(signal.SIGTERM, on_term)
out = open(record, "a", buffering=1)
with open(ready + ".new", "w") as f:
    f.write("%d\n" % number)
os.rename(ready + ".new", ready)


def take(s):
    while True:
        try:
            connection, _ = s.accept()
        except BlockingIOError:
            return
        pid, uid, gid = struct.unpack("3i", connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            command = "(gone)"
        connection.close()
        out.write("connection pid=%d uid=%d: %s\n" % (pid, uid, command))


while os.getppid() == parent:
    try:
        readable, _, _ = select.select([abstract, named], [], [], 0.1)
    except InterruptedError:
        readable = []
    for s in readable:
        take(s)
    if asked > drains:
        target = asked
        take(abstract)
        take(named)
        drains = target
        out.write("drained %d\n" % drains)
end()
