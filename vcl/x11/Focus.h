#pragma once

#include "Display.h"

namespace Vcl::X11 {

// Asks for input focus for a window that is on the screen: through the window manager
// when one takes such requests, directly otherwise.
void RequestFocus(Display* display, Window window);

} // namespace Vcl::X11
