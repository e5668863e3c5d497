#!/usr/bin/python3
"""Input to a GNOME session as its user would give it, through mutter's remote desktop
interface: under mutter's XWayland with the EI portal an X client's synthetic keys and
clicks (XTEST) raise a dialog asking the user to allow remote interaction, so a test cannot
press a button with xdotool there.

A remote desktop session lives as long as the D-Bus connection that made it, so one
process makes it, gives the input and stops it.

Usage: mutter-input.py BUS_ADDRESS click X Y WIDTH HEIGHT
       the left button pressed and released at X,Y of the layout; the pointer goes to the
       layout's top left corner first, WIDTH x HEIGHT being the layout's size, and then to
       X,Y, again until the shell has it there (the tests' extension says where it is,
       tools/lib.sh), for up to 20 seconds
       mutter-input.py BUS_ADDRESS keys [--when FILE] KEYSYM...
       the keys (X keysyms, as 0xffe3) pressed in order, then released in reverse, as a
       hand presses a shortcut; with --when, Shift is pressed and released first, and the
       keys go once FILE exists (for up to 30 seconds)

mutter adds the session's keyboard to the seat only with its first key. A Wayland client
binds the seat's keyboard once told of it, and learns of a key pressed before that only as
held when the keyboard entered its window, which no toolkit takes for a press: the key is
lost. With --when the keyboard comes with the Shift, and the caller makes FILE once its
client has the keyboard (a WAYLAND_DEBUG trace shows it enter).
"""
import os
import sys
import time

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter.RemoteDesktop"
BTN_LEFT = 0x110
XK_SHIFT_L = 0xffe1


def call(bus, path, interface, method, args=None, reply="()"):
    return bus.call_sync(MUTTER, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None)


# Where the shell has the pointer, as the tests' extension tells; None while it cannot.
def pointer(bus):
    try:
        return tuple(bus.call_sync("org.gnome.Shell", "/io/github/kadrix/Test", "io.github.kadrix.Test", "Pointer",
                                   None, GLib.VariantType("(ii)"), Gio.DBusCallFlags.NONE, 10000, None).unpack())
    except GLib.Error:
        return None


def main():
    address, what = sys.argv[1], sys.argv[2]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    session = call(bus, "/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession", reply="(o)").unpack()[0]
    interface = MUTTER + ".Session"
    call(bus, session, interface, "Start")
    # The new virtual devices reach the seat (and XWayland its keymap) only after a while:
    # input sent at once was seen to be lost.
    time.sleep(0.5)
    try:
        if what == "click":
            x, y, width, height = (float(v) for v in sys.argv[3:7])
            # Relative moves need no screen cast stream: past the top left corner, where the
            # pointer stops, then to the point. Moves made before the session's pointer has
            # reached the seat are lost (seen on a busy machine): made again until the shell
            # has the pointer at the point.
            deadline = time.monotonic() + 20
            while True:
                call(bus, session, interface, "NotifyPointerMotionRelative",
                     GLib.Variant("(dd)", (-2 * width, -2 * height)))
                time.sleep(0.05)
                call(bus, session, interface, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (x, y)))
                time.sleep(0.05)
                at = pointer(bus)
                if at == (int(x), int(y)):
                    break
                if time.monotonic() > deadline:
                    sys.exit("mutter-input.py: the pointer did not come to %d,%d within 20 seconds (the shell has it at %s)"
                             % (x, y, at))
                time.sleep(0.2)
            for pressed in (True, False):
                call(bus, session, interface, "NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))
                time.sleep(0.05)
        elif what == "keys":
            args = sys.argv[3:]
            if args[:1] == ["--when"]:
                ready, args = args[1], args[2:]
                for pressed in (True, False):
                    call(bus, session, interface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (XK_SHIFT_L, pressed)))
                    time.sleep(0.05)
                deadline = time.monotonic() + 30
                while not os.path.exists(ready):
                    if time.monotonic() > deadline:
                        sys.exit("mutter-input.py: " + ready + " did not come within 30 seconds")
                    time.sleep(0.1)
            keysyms = [int(k, 0) for k in args]
            for keysym, pressed in [(k, True) for k in keysyms] + [(k, False) for k in reversed(keysyms)]:
                call(bus, session, interface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))
                time.sleep(0.05)
        else:
            sys.exit("mutter-input.py: unknown input " + what)
    finally:
        call(bus, session, interface, "Stop")


if __name__ == "__main__":
    main()
