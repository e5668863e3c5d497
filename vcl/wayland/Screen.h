#pragma once

// The screen of a Wayland compositor: the primary output, copied by the compositor into
// memory we share with it (image copy capture where offered, else wlr-screencopy), or
// taken through the desktop portal where the compositor offers no such copy.

#include "../desktop/Geometry.h"
#include "../desktop/Reader.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace Vcl::Wayland {

// A compositor connected to, and what it told of itself.
struct TCompositor {
    // Holds the connection; reads the primary output when the compositor copies outputs
    // for programs.
    std::unique_ptr<Desktop::TScreenReader> Reader;
    bool Copies = false;
    // The layout, outputs in the order announced, and the primary output's index.
    std::vector<Desktop::TOutputGeometry> Outputs;
    size_t Primary = 0;
    // KDE Plasma, told by its output order (kde_output_order_v1), whose first name is the
    // primary output's; KWin may copy that output itself.
    bool Plasma = false;
    std::string PrimaryName;
};

// Connects to the compositor that WAYLAND_DISPLAY names and learns its outputs; the
// reason, when it takes no connection or has no output.
std::error_code Connect(TCompositor& compositor);

// A reader of `area` of the desktop portal's picture of the whole workspace, for a
// compositor that copies no output itself; nothing, with the reason, when the area is
// empty. On Plasma, `kwinRefusal` says why KWin gave no picture, for the failure's text.
std::unique_ptr<Desktop::TScreenReader> CreatePortalReader(const Desktop::TArea& area, bool plasma,
                                                           const std::error_code& kwinRefusal, std::error_code& error);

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

// One of the errors above, with its detail in words.
std::error_code Error(TError error, const std::string& detail = {});
// The same as an int code, as GetLastError carries it.
int ErrorCode(TError error, const std::string& detail = {});

} // namespace Vcl::Wayland
