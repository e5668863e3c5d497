#pragma once

// The desktop portal's permission for Kadrix's screenshots: what its store keeps, and the
// commands that allow Kadrix from now on. Read only: the program never changes the store.

#include <dbus/dbus.h>

#include <optional>
#include <string>

namespace Vcl::Portal {

// What the permission store keeps for one program's screenshots.
enum class TStoredAnswer {
    Unknown, // the store's answer cannot be read
    Nothing, // nothing kept: the desktop asks (where it can)
    Yes,
    No, // refused earlier, and kept
};

// The answer for `app` ("" for the programs outside a sandbox that the portal cannot name) in
// the store's reply to Lookup("screenshot", "screenshot"): (a{sas} permissions, v data).
TStoredAnswer ReadStoredAnswer(DBusMessage* reply, const std::string& app);

// A text as one word for a POSIX shell, in single quotes.
std::string ShellWord(const std::string& text);

// The set-up script beside this copy of the program (install-desktop-entry.sh), as one word
// for a shell; nothing for a copy installed without it.
std::optional<std::string> SetUpScript();

// The permission store's own call that keeps yes for Kadrix's id.
std::string StoreAllowCommand();

} // namespace Vcl::Portal
