#pragma once

// The X server connection that the library's screen and window code share.

#include "../Graphics.h"

#include <X11/Xlib.h>

#include <optional>

namespace Vcl::X11 {

// The connection, opened on first use from $DISPLAY; nothing when no display can be
// opened (asked once: a failed attempt is not repeated, and its error is kept).
Display* Connection();
// Connection() without opening it.
Display* OpenedConnection();

struct TMonitor {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

// The primary monitor: the one XRandR marks primary, else the one that holds the root
// window's origin, else (no XRandR) the whole root window. Read once, on first use.
TMonitor PrimaryMonitor(Display* display);

// The screen's pixels in the library's terms, when a bitmap can hold them as they are.
std::optional<TPixelFormat> ScreenFormat(Display* display);

// Whether pixels can travel through shared memory (MIT-SHM on a local server).
bool SharedMemoryAvailable(Display* display);

// Error codes of the window system, kept apart from errno values.
inline constexpr int ErrorNoDisplay = 0x58000000;
inline constexpr int ErrorUnsupportedFormat = 0x58000001;
inline constexpr int ErrorProtocolBase = 0x58000100; // plus the X protocol error code

// Protocol work between these two reports its first X error instead of ending the
// process: EndTrap answers the error as one of the codes above, or 0.
void BeginTrap(Display* display);
int EndTrap(Display* display);

// The calling thread's last error, as the drawing calls report it.
void SetLastError(int code);
int LastError();

} // namespace Vcl::X11
