#pragma once

// How long each peer that the readers wait on may take, and why that long. A run with no
// answer must end with the reason said, not hang: a screenshot key pressed again starts a
// second run beside the first.

#include <chrono>

namespace Vcl::Desktop::TimeLimits {

// A Wayland compositor answers a client within a frame or two, and copies an output when
// it next draws it; ten seconds is a compositor that has stopped.
inline constexpr std::chrono::seconds Compositor{10};

// KWin takes its screenshot at once and writes it into our pipe; ten seconds, as for any
// compositor.
inline constexpr std::chrono::seconds KWin{10};

// From the call until the desktop portal's answer: D-Bus may have to start the portal
// and its back-end first, and a desktop may put a question to the user, who needs time
// to read it.
inline constexpr std::chrono::seconds Portal{30};

// GNOME's display configuration, asked which monitor is primary, answers at once: mutter
// keeps it at hand. Ten seconds, as for the compositor that it is.
inline constexpr std::chrono::seconds DisplayConfig{10};

// From the main window being shown until its first activation, which closes it. A window
// manager activates a new window as it maps it, within a frame or two, a busy one within a
// second or so; one that leaves new windows unfocused (focus that follows the pointer,
// Mir's miriway now and then) never does, and the picture is saved by then. Five seconds,
// and the window closes as its activation would have closed it.
inline constexpr std::chrono::seconds FirstActivation{5};

// Every answer the X server owes. Xlib waits for ever and offers no time-out of its own,
// so the X route alone is guarded by a watchdog that abandons the run.
inline constexpr std::chrono::seconds XServer{10};

} // namespace Vcl::Desktop::TimeLimits
