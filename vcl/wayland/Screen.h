#pragma once

// The screen of a Wayland compositor: the primary output, copied by the compositor into
// memory we share with it (image copy capture where offered, else wlr-screencopy). What it
// tells of its outputs also places the primary in the desktop portal's picture.

#include "../screen/Geometry.h"
#include "../screen/Reader.h"
#include "Errors.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace Vcl::Wayland {

// The connection to a compositor and the globals and outputs learnt through it.
class TSession;
struct TSessionEnd {
    void operator()(TSession* session) const;
};
using TSessionHold = std::unique_ptr<TSession, TSessionEnd>;

// A compositor connected to, and what it told of itself.
struct TCompositor {
    // Where the compositor copies outputs for programs: the reader of the primary output,
    // which holds the connection.
    std::unique_ptr<Desktop::TScreenReader> Reader;
    bool Copies = false;
    // Where it does not: the connection alone, to keep open while another way reads.
    TSessionHold Session;
    // The layout, outputs in the order announced, and the primary output's index.
    std::vector<Desktop::TOutputGeometry> Outputs;
    size_t Primary = 0;
    // KDE Plasma, told by its output order (kde_output_order_v1), whose first name is the
    // primary output's; KWin may copy that output itself.
    bool Plasma = false;
    std::string PrimaryName;
    // Whether the compositor named its primary output (KDE's output order does).
    bool PrimaryOrdered = false;
};

// Connects to the compositor that WAYLAND_DISPLAY names and learns its outputs; the
// reason, when it takes no connection or has no output. The connection is closed again on
// failure.
std::error_code Connect(TCompositor& compositor);

// What a compositor lacks when it copies no output for a program.
inline constexpr char NoCopyDetail[] = "it has neither ext-image-copy-capture nor wlr-screencopy";

} // namespace Vcl::Wayland
