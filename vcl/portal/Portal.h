#pragma once

// The screen through the desktop portal, for compositors that let no client read it
// directly (GNOME, KDE).

#include "../screen/PixelTarget.h"
#include "../screen/PngFile.h"

#include <system_error>

namespace Vcl::Portal {

// Takes a screenshot through the desktop portal (org.freedesktop.portal.Screenshot on the
// session bus, interactive false) and reads the crop of the portal's picture that `cropOf`
// chooses from its size into the 32-bit target; the portal's file is deleted whatever
// happens once it exists.
// Where the program's desktop entry is installed, it first registers with the portal under
// its application id, so that the desktop's question and answer are about Kadrix alone.
// Returns an empty error_code on success, else a code of the portal's own category whose
// message() names the cause in plain words (no portal on the bus, the user or the desktop
// refused, no answer within the time limit, libdbus-1 cannot be loaded, the picture cannot
// be read, the picture does not match the desktop's layout ...).
std::error_code ReadThroughPortal(const Desktop::TCropOf& cropOf, const Desktop::TPixelTarget& target);

// Whether the error says that there is no portal to ask at all (no libdbus-1, no session
// bus, no screenshot portal on it), as against one that answered and failed.
bool PortalMissing(const std::error_code& error);

// Whether the portal answered that the screenshot was cancelled (response 1): on GNOME the
// user's refusal; KDE's portal gives that answer for every failure of its own too.
bool PortalCancelled(const std::error_code& error);

} // namespace Vcl::Portal
