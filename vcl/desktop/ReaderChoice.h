#pragma once

// The screen of a Linux desktop, read through whatever the session offers: a Wayland
// compositor (its own copy of an output, or the desktop portal's picture), or an X server.
// One reader serves the whole process. This is the one place that names them all: the
// readers never see each other, and nothing above knows more than one.

#include "../screen/Reader.h"

namespace Vcl::Desktop {

// The session's reader, chosen on first use: the Wayland compositor that WAYLAND_DISPLAY
// names when it takes a connection, else the X server. Nothing, with the reason as the
// last error, when neither can be read.
TScreenReader* ScreenReader();
// The reader if one has been chosen, without choosing.
TScreenReader* ChosenScreenReader();

} // namespace Vcl::Desktop
