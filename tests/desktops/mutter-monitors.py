#!/usr/bin/python3
"""A layout of GNOME's monitors set as its settings panel sets one, through mutter's display
configuration (org.gnome.Mutter.DisplayConfig), for this session only (method 1), then read
back from GetCurrentState until mutter shows it.

Usage: mutter-monitors.py BUS_ADDRESS LAYOUT MONITOR...
  LAYOUT   logical or physical: mutter's layout modes 1 and 2 (in logical mode positions are
           layout units and a monitor's rectangle is its mode divided by its scale; in
           physical mode both are its pixels)
  MONITOR  "CONNECTOR WxH X Y SCALE", a "*" before CONNECTOR for the primary; monitors not
           named are turned off. SCALE must be one that mutter offers for that mode (its
           supported scales, such as 1.5 for 1920x1200), within 0.001.
Prints one line for the primary, "X Y WIDTH HEIGHT PHYSICAL SCALE GREATEST": its rectangle
in the stage (what GNOME Shell's screenshot_area takes), its mode, its scale and the
greatest scale of any monitor; then a line a logical monitor as mutter gives it.
"""
import sys
import time

from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.DisplayConfig"
LAYOUT_MODES = {"logical": 1, "physical": 2}


def current_state(bus):
    return bus.call_sync(NAME, "/org/gnome/Mutter/DisplayConfig", NAME, "GetCurrentState", None,
                         GLib.VariantType("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"),
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def shown(state):
    """The logical monitors of a state, as (x, y, scale, primary, connectors), and its layout mode."""
    _, _, logical, properties = state
    return (sorted((x, y, round(scale, 3), primary, tuple(m[0] for m in monitors))
                   for x, y, scale, _, primary, monitors, _ in logical),
            properties.get("layout-mode", 1))


def main():
    address, layout, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    serial, monitors, _, properties = current_state(bus)
    modes = {m[0][0]: m[1] for m in monitors}
    mode = LAYOUT_MODES[layout]
    if properties.get("layout-mode", 1) != mode and not properties.get("supports-changing-layout-mode", False):
        sys.exit(f"mutter-monitors.py: mutter is in layout mode {properties.get('layout-mode')} and offers no other")
    config, expected, rectangles = [], [], []
    for entry in wanted:
        connector, size, x, y, scale = entry.split()
        primary = connector.startswith("*")
        connector = connector.lstrip("*")
        width, height = (int(v) for v in size.split("x"))
        x, y, scale = int(x), int(y), float(scale)
        found = [m for m in modes.get(connector, []) if (m[1], m[2]) == (width, height)]
        if not found:
            sys.exit(f"mutter-monitors.py: {connector} has no mode {size}: "
                     f"{[(m[1], m[2]) for m in modes.get(connector, [])]}")
        offered = [s for s in found[0][5] if abs(s - scale) < 0.001]
        if not offered:
            sys.exit(f"mutter-monitors.py: mutter offers {connector} at {size} the scales {found[0][5]}, not {scale}")
        scale = offered[0]
        config.append((x, y, scale, 0, primary, [(connector, found[0][0], {})]))
        expected.append((x, y, round(scale, 3), primary, (connector,)))
        # A logical monitor's rectangle in the stage: in logical mode mutter divides the mode by
        # the scale; only scales that divide it evenly are asked for here, so that no rounding
        # of the test's decides the rectangle.
        stage_w, stage_h = (width / scale, height / scale) if layout == "logical" else (width, height)
        if stage_w != int(stage_w) or stage_h != int(stage_h):
            sys.exit(f"mutter-monitors.py: {size} at {scale} is no whole rectangle of layout units")
        rectangles.append((primary, x, y, int(stage_w), int(stage_h), size, scale))
    bus.call_sync(NAME, "/org/gnome/Mutter/DisplayConfig", NAME, "ApplyMonitorsConfig",
                  GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                               (serial, 1, config, {"layout-mode": GLib.Variant("u", mode)}
                                if properties.get("supports-changing-layout-mode", False) else {})),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    want = (sorted(expected), mode)
    deadline = time.monotonic() + 20
    while shown(current_state(bus)) != want:
        if time.monotonic() > deadline:
            sys.exit(f"mutter-monitors.py: mutter shows {shown(current_state(bus))}, not {want}")
        time.sleep(0.1)
    greatest = max(r[6] for r in rectangles)
    for primary, x, y, w, h, size, scale in rectangles:
        if primary:
            print(x, y, w, h, size, f"{scale:g}", f"{greatest:g}")
    for x, y, scale, transform, primary, monitors, _ in current_state(bus)[2]:
        print(f"  logical monitor {','.join(m[0] for m in monitors)} at {x},{y} scale {scale:g}"
              f"{' primary' if primary else ''} (layout mode {shown(current_state(bus))[1]})")


if __name__ == "__main__":
    main()
