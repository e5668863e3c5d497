/*
 * Reads what the permission store's reply says about one program, and builds the shell text with
 * which a user can change that answer. Nothing here calls the bus or runs a command: the reply is
 * passed in, and the commands are only returned as strings.
 */
#include "Permission.h"

#include "../Platform.h"
#include "../SysUtils.h"
#include "../System.h"
#include "../dbus/Dbus.h"
#include "../dbus/DesktopEntry.h"

#include <sys/stat.h>

#include <string_view>

namespace Vcl::Portal {

TStoredAnswer ReadStoredAnswer(DBusMessage* reply, const std::string& app)
{
    const Dbus::TDbus& d = Dbus::Dbus();
    DBusMessageIter permissions;
    if (!d.IterInit(reply, &permissions) || d.IterGetArgType(&permissions) != DBUS_TYPE_ARRAY) {
        return TStoredAnswer::Unknown;
    }
    DBusMessageIter entry;
    for (d.IterRecurse(&permissions, &entry); d.IterGetArgType(&entry) == DBUS_TYPE_DICT_ENTRY; d.IterNext(&entry)) {
        DBusMessageIter field;
        d.IterRecurse(&entry, &field);
        const char* id = nullptr;
        if (d.IterGetArgType(&field) != DBUS_TYPE_STRING) {
            return TStoredAnswer::Unknown;
        }
        d.IterGetBasic(&field, &id);
        // Ids are compared whole, so an empty `app` matches only an entry with an empty id.
        if (app != id) {
            continue;
        }
        DBusMessageIter values;
        if (!d.IterNext(&field) || d.IterGetArgType(&field) != DBUS_TYPE_ARRAY) {
            return TStoredAnswer::Unknown;
        }
        d.IterRecurse(&field, &values);
        // An entry with an empty list counts the same as no entry.
        if (d.IterGetArgType(&values) != DBUS_TYPE_STRING) {
            return TStoredAnswer::Nothing;
        }
        const char* value = nullptr;
        d.IterGetBasic(&values, &value);
        const std::string_view answer = value;
        // Only the first value decides, and a word other than yes or no reads as nothing kept.
        return answer == "yes" ? TStoredAnswer::Yes : answer == "no" ? TStoredAnswer::No : TStoredAnswer::Nothing;
    }
    return TStoredAnswer::Nothing;
}

std::string ShellWord(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot stand within single quotes, so the word is closed, an escaped quote added
        // and the word reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::optional<std::string> SetUpScript()
{
    int error = 0;
    const auto program = Platform::ExecutablePath(error);
    if (!program) {
        return std::nullopt;
    }
    const std::string script = ToUtf8(ExtractFilePath(*program)) + "install-desktop-entry.sh";
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted, while a directory is
    // not.
    if (stat(script.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return ShellWord(script);
}

std::string StoreAllowCommand()
{
    // The double quotes keep ['yes'] and its inner quotes together as one shell argument.
    return std::string("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
                       "--object-path /org/freedesktop/impl/portal/PermissionStore "
                       "--method org.freedesktop.impl.portal.PermissionStore.SetPermission "
                       "screenshot true screenshot ") +
           Dbus::ApplicationId + " \"['yes']\"";
}

} // namespace Vcl::Portal
