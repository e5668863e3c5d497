#pragma once

// Where the desktop looks for a program's desktop entry, as the XDG base directories name
// the places.

#include <string>
#include <string_view>

namespace Vcl::Dbus {

// The id under which the desktop knows the program: its desktop entry is
// io.github.kadrix.Kadrix.desktop and its AppStream component io.github.kadrix.Kadrix.
inline constexpr const char* ApplicationId = "io.github.kadrix.Kadrix";

// Whether `id`.desktop lies in the applications folder of the user's data folder
// (XDG_DATA_HOME, else ~/.local/share) or of one of the system's (XDG_DATA_DIRS, else
// /usr/local/share and /usr/share), as the desktop portal looks it up.
bool DesktopEntryInstalled(const std::string& id);

// Whether the desktop the session runs is `name` ("GNOME", "KDE"), as XDG_CURRENT_DESKTOP,
// a colon-separated list, names it.
bool CurrentDesktopIs(std::string_view name);

} // namespace Vcl::Dbus
