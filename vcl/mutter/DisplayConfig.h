#pragma once

// GNOME's own word on which monitor is primary: mutter's display configuration
// (org.gnome.Mutter.DisplayConfig on the session bus). Wayland itself has no primary flag,
// and XWayland's RandR mirrors GNOME's only where an X display is at hand; a run started
// by a key through GNOME's settings daemon often has none.

#include "../screen/Geometry.h"

#include <system_error>

namespace Vcl::Mutter {

// The top-left corner, in the layout's logical units, of the logical monitor that mutter
// marks primary. Fails where mutter does not answer within its time limit (no GNOME, no
// session bus, no libdbus-1) or marks no monitor primary.
std::error_code ReadPrimaryCorner(Desktop::TPoint& corner);

} // namespace Vcl::Mutter
