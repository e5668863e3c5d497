#pragma once

// The screen of an X server: the primary monitor read through MIT-SHM, or over the
// connection when the server cannot share memory with us.

#include "../screen/Geometry.h"
#include "../screen/Reader.h"

#include <X11/Xlib.h>

#include <memory>

namespace Vcl::X11 {

// A reader of the area of the root window that the primary monitor shows.
std::unique_ptr<Desktop::TScreenReader> CreateScreenReader(Display* display, const Desktop::TArea& primary);

} // namespace Vcl::X11
