#pragma once

// The screen of a Wayland compositor: the primary output, copied by the compositor into
// memory we share with it (image copy capture where offered, else wlr-screencopy), or
// taken through the desktop portal where the compositor offers no such copy.

#include "../desktop/Screen.h"

#include <memory>
#include <string>

namespace Vcl::Wayland {

// Connects to the compositor that WAYLAND_DISPLAY names and learns its outputs; nothing,
// with errorCode set, when it takes no connection.
std::unique_ptr<Desktop::TScreenReader> Connect(int& errorCode);

enum TError {
    ErrorUnreachable = 1,  // detail: the display's name and the system's reason
    ErrorOnlyXWayland,     // the X server is XWayland, and no compositor was named
    ErrorNoOutput,
    ErrorNoWay,            // detail: what the compositor and the portal said
    ErrorFormat,           // detail: the format's code
    ErrorCopyFailed,
    ErrorTimeout,
    ErrorConnection,       // detail: the system's reason
    ErrorSizeChanged,
    ErrorKdePortalGaveUp,  // detail: why KWin gave no picture, if it was asked
};

// The code of one of the errors above, with its detail in words.
int ErrorCode(TError error, const std::string& detail = {});

} // namespace Vcl::Wayland
