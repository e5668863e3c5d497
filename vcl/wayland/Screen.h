#pragma once

// The screen of a Wayland compositor: the primary output, copied by the compositor into
// memory we share with it (image copy capture where offered, else wlr-screencopy). What it
// tells of its outputs also places the primary in the desktop portal's picture.

#include "../screen/Geometry.h"
#include "../screen/Reader.h"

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

// What a compositor lacks when it copies no output for a program.
inline constexpr char NoCopyDetail[] = "it has neither ext-image-copy-capture nor wlr-screencopy";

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
