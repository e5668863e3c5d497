#pragma once

// GNOME's own word on its monitors: mutter's display configuration
// (org.gnome.Mutter.DisplayConfig on the session bus). Wayland itself has no primary flag
// and tells no scale but a rounded one, and XWayland's RandR mirrors GNOME's primary only
// where an X display is at hand (a run started by a key through GNOME's settings daemon
// often has none), in units of its own.

#include "../screen/Geometry.h"

#include <dbus/dbus.h>

#include <system_error>

namespace Vcl::Mutter {

// The workspace as mutter lays it out: each logical monitor's place and size in the
// layout's units (its mode over its scale in the logical layout mode, its mode in the
// physical one), its own pixels, and which one is primary. Fails where mutter does not
// answer within its time limit (no GNOME, no session bus, no libdbus-1), gives an answer
// that cannot be read, or marks no monitor primary.
std::error_code ReadWorkspace(Desktop::TWorkspace& workspace);

// The same from GetCurrentState's reply, as it came.
std::error_code ReadCurrentState(DBusMessage* reply, Desktop::TWorkspace& workspace);

} // namespace Vcl::Mutter
