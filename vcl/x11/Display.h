#pragma once

// The X server connection that the library's screen and window code share.

#include "../Graphics.h"
#include "../screen/DeepColour.h"
#include "../screen/TimeLimits.h"
#include "../posix/Run.h"

#include <X11/Xlib.h>

#include <optional>
#include <vector>
#include <string>

namespace Vcl::X11 {

// The connection, opened on first use from $DISPLAY; nothing when no display can be
// opened (asked once: a failed attempt is not repeated, and its error is kept).
Display* Connection();
// While it lives, every answer the X server owes must come within AnswerSeconds, or the
// run is abandoned: "Cannot read the screen. The X server "<name>" gave no answer within
// 10 seconds".
inline constexpr int AnswerSeconds = static_cast<int>(Desktop::TimeLimits::XServer.count());
class TAnswerDeadline {
public:
    TAnswerDeadline();

private:
    Platform::TWatchdog watchdog_;
};

// A lost connection ends the run through the program's own way out (AbandonRun), not
// from inside Xlib. Set again after a toolkit has put its own handler in.
void HandleLostConnection();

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

// XRandR's monitors into `monitors`, and the index of the one it marks primary; nothing
// where XRandR (1.5) marks none or is missing.
std::optional<size_t> RandrMonitors(Display* display, std::vector<TMonitor>& monitors);

// The screen's pixels in the library's terms: the bitmap format that holds them, and for
// a screen of 10 bits a channel (depth 30) where each channel lies, as the bitmap then
// holds them only after a conversion. Nothing when no bitmap can hold them.
struct TScreenPixels {
    TPixelFormat Format = TPixelFormat::pf32bit;
    std::optional<Desktop::TDeepLayout> Deep;
};
std::optional<TScreenPixels> ScreenFormat(Display* display);

// Whether pixels can travel through shared memory (MIT-SHM on a local server).
bool SharedMemoryAvailable(Display* display);

// Errors of the window system, a domain of codes apart from errno values.
inline constexpr int ErrorNoDisplay = 0;       // detail: the display's name
inline constexpr int ErrorUnsupportedFormat = 1;
inline constexpr int ErrorProtocolBase = 0x100; // plus the X protocol error code; detail: its name
// The code of one of the values above with its detail, as GetLastError and EOSError carry it.
int ErrorCode(int value, const std::string& detail = {});
// No display could be opened: the error, naming the display, and its code.
std::error_code NoDisplay();
int NoDisplayError();

// The user's logical density, as desktops set it for every toolkit through Xft.dpi; 96 where
// the X server holds none (or there is no display).
int ResourcePixelsPerInch(Display* display);
// The X server refused a request with the protocol error: the code, with the server's
// name for the error.
int ProtocolError(Display* display, int xError);

// Whether the server is XWayland, which shows an X client none of the other programs'
// windows: its root window reads black.
bool IsXWayland(Display* display);

// Protocol work between these two reports its first X error instead of ending the
// process: EndTrap answers the error's code, or 0.
void BeginTrap(Display* display);
int EndTrap(Display* display);

} // namespace Vcl::X11
