#include "DesktopEntry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace Vcl::Dbus {

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The parts of a colon-separated list, empty ones included.
std::vector<std::string_view> ColonList(std::string_view list)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t colon = list.find(':');
        parts.push_back(list.substr(0, colon));
        if (colon == std::string_view::npos) {
            return parts;
        }
        list.remove_prefix(colon + 1);
    }
}

// The data folders in the order they are searched. The base directory rules ignore a
// relative path in either variable, and an empty variable counts as unset. Without HOME
// there is no user folder: the password database's answer could load the C library's NSS
// modules, and the program loads nothing but libdbus-1 at run time.
std::vector<std::string> DataFolders()
{
    std::vector<std::string> folders;
    std::string user = Environment("XDG_DATA_HOME");
    if (user.empty() || user[0] != '/') {
        const std::string home = Environment("HOME");
        user = home.empty() ? "" : home + "/.local/share";
    }
    if (!user.empty()) {
        folders.push_back(user);
    }
    std::string system = Environment("XDG_DATA_DIRS");
    if (system.empty()) {
        system = "/usr/local/share:/usr/share";
    }
    for (const std::string_view folder : ColonList(system)) {
        if (!folder.empty() && folder[0] == '/') {
            folders.emplace_back(folder);
        }
    }
    return folders;
}

} // namespace

bool DesktopEntryInstalled(const std::string& id)
{
    for (const std::string& folder : DataFolders()) {
        const std::string entry = folder + "/applications/" + id + ".desktop";
        struct stat status {};
        if (stat(entry.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            return true;
        }
    }
    return false;
}

bool CurrentDesktopIs(std::string_view name)
{
    const std::string desktops = Environment("XDG_CURRENT_DESKTOP");
    for (const std::string_view desktop : ColonList(desktops)) {
        if (desktop == name) {
            return true;
        }
    }
    return false;
}

} // namespace Vcl::Dbus
