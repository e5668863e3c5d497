#include "Portal.h"

#include "../screen/PngFile.h"
#include "../screen/TimeLimits.h"
#include "../posix/ErrorDomain.h"
#include "../dbus/Dbus.h"
#include "../dbus/DesktopEntry.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace Vcl::Wayland {

namespace {

constexpr int TimeLimitSeconds = static_cast<int>(Desktop::TimeLimits::Portal.count());

enum class TPortalError {
    NoLibrary = 1,
    NoSessionBus,
    NoPortal,
    PortalFailed,
    ConnectionLost,
    UserCancelled,
    DesktopRefused,
    TimedOut,
    NoPictureFile,
    UnreadablePicture,
    OutsidePicture,
    PortalCancelled,
};

// A failure's words (a D-Bus error's message, the file's name, the picture's size) follow
// its code's text.
class TPortalCategory final : public Platform::TErrorDomain {
public:
    const char* name() const noexcept override { return "portal"; }

protected:
    std::string Text(int code, const std::string& detail) const override
    {
        std::string text = BaseText(static_cast<TPortalError>(code));
        if (!detail.empty()) {
            text += ": " + detail;
        }
        return text;
    }

private:
    static std::string BaseText(TPortalError code)
    {
        switch (code) {
        case TPortalError::NoLibrary:
            return "The D-Bus library (libdbus-1.so.3) cannot be loaded";
        case TPortalError::NoSessionBus:
            return "No session bus can be reached";
        case TPortalError::NoPortal:
            return "No screenshot portal answers on the session bus";
        case TPortalError::PortalFailed:
            return "The screenshot portal failed";
        case TPortalError::ConnectionLost:
            return "The session bus closed the connection while the screenshot portal was working";
        case TPortalError::UserCancelled:
            return "The screenshot was refused by the user";
        case TPortalError::DesktopRefused:
            return "The desktop refused the screenshot";
        case TPortalError::TimedOut:
            return "The screenshot portal gave no answer within " + std::to_string(TimeLimitSeconds) + " seconds";
        case TPortalError::NoPictureFile:
            return "The screenshot portal named no picture file";
        case TPortalError::UnreadablePicture:
            return "The screenshot portal's picture cannot be read";
        case TPortalError::OutsidePicture:
            return "The screen area does not lie within the screenshot portal's picture";
        case TPortalError::PortalCancelled:
            return "The desktop's screenshot portal cancelled the screenshot (refused, or failed on the desktop's side)";
        }
        return "Unknown screenshot portal error " + std::to_string(static_cast<int>(code));
    }
};

const TPortalCategory portalCategory;

std::error_code Fail(TPortalError code, std::string detail = {})
{
    return Platform::ErrorWithDetail(static_cast<int>(code), portalCategory, std::move(detail));
}

std::error_code Connect(TConnection& connection)
{
    const std::string failure = ConnectSessionBus(connection);
    return failure.empty() ? std::error_code() : Fail(TPortalError::NoSessionBus, failure);
}

// The request object the portal makes for a call, which it derives from the caller's
// unique name and the handle token: known before the call, so that the answer, which may
// come at once, cannot pass before anyone listens.
std::string RequestPath(const char* uniqueName, const std::string& token)
{
    std::string sender = uniqueName[0] == ':' ? uniqueName + 1 : uniqueName;
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

std::error_code Listen(DBusConnection* connection, const std::string& path)
{
    const std::string rule = "type='signal',sender='org.freedesktop.portal.Desktop',"
                             "interface='org.freedesktop.portal.Request',member='Response',path='" +
                             path + "'";
    TDbusError error;
    Dbus().AddMatch(connection, rule.c_str(), &error);
    if (error.Name().empty()) {
        return {};
    }
    return Fail(TPortalError::PortalFailed, error.Message());
}

bool AppendOption(DBusMessageIter* options, const char* key, int type, const void* value)
{
    const TDbus& d = Dbus();
    const char signature[] = {static_cast<char>(type), '\0'};
    DBusMessageIter entry;
    DBusMessageIter variant;
    return d.IterOpenContainer(options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           d.IterAppendBasic(&entry, DBUS_TYPE_STRING, &key) &&
           d.IterOpenContainer(&entry, DBUS_TYPE_VARIANT, signature, &variant) &&
           d.IterAppendBasic(&variant, type, value) && d.IterCloseContainer(&entry, &variant) &&
           d.IterCloseContainer(options, &entry);
}

std::error_code CallError(const TDbusError& error)
{
    const std::string name = error.Name();
    if (name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
        name == DBUS_ERROR_UNKNOWN_METHOD || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
        name == DBUS_ERROR_UNKNOWN_OBJECT) {
        return Fail(TPortalError::NoPortal, error.Message());
    }
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT) {
        return Fail(TPortalError::TimedOut);
    }
    if (name == "org.freedesktop.portal.Error.NotAllowed") {
        return Fail(TPortalError::DesktopRefused, error.Message());
    }
    return Fail(TPortalError::PortalFailed, error.Message());
}

// Tells the portal which program is asking (org.freedesktop.host.portal.Registry,
// xdg-desktop-portal 1.20 and later), so that the desktop asks the user about Kadrix by its
// name and keeps the answer for Kadrix alone: a program outside a sandbox that the portal
// cannot name shares one answer with every other such program. The portal takes the id only
// in the connection's first call to it, and only with the entry named after the id
// installed. Fails only when the portal gives no answer in time. A portal without the
// registry (UnknownMethod, UnknownInterface, UnknownObject) and one that refuses the id (no
// entry it accepts, a sandboxed caller) are both gone past: the screenshot is then asked
// for as an unnamed program, as before the registry existed, and is taken where the user
// allowed that; where not, the portal's own answer to it says so.
std::error_code RegisterApplication(DBusConnection* connection, TClock::time_point deadline)
{
    const TDbus& d = Dbus();
    const TMessage call(d.NewMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        "org.freedesktop.host.portal.Registry", "Register"));
    if (call == nullptr) {
        return Fail(TPortalError::PortalFailed, "out of memory");
    }
    const char* id = ApplicationId;
    DBusMessageIter arguments;
    DBusMessageIter options;
    d.IterInitAppend(call.get(), &arguments);
    if (!d.IterAppendBasic(&arguments, DBUS_TYPE_STRING, &id) ||
        !d.IterOpenContainer(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options) ||
        !d.IterCloseContainer(&arguments, &options)) {
        return Fail(TPortalError::PortalFailed, "out of memory");
    }
    TDbusError error;
    const TMessage reply(
        d.SendWithReplyAndBlock(connection, call.get(), std::max(MillisecondsLeft(deadline), 1), &error));
    const std::string name = error.Name();
    if (reply == nullptr &&
        (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT)) {
        return Fail(TPortalError::TimedOut);
    }
    return {};
}

// Calls Screenshot; the request object the portal answers on goes to `handle`.
std::error_code CallScreenshot(DBusConnection* connection, const std::string& token, TClock::time_point deadline,
                               std::string& handle)
{
    const TDbus& d = Dbus();
    const TMessage call(d.NewMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Screenshot", "Screenshot"));
    if (call == nullptr) {
        return Fail(TPortalError::PortalFailed, "out of memory");
    }
    const char* parentWindow = "";
    const char* tokenText = token.c_str();
    const dbus_bool_t interactive = FALSE;
    DBusMessageIter arguments;
    DBusMessageIter options;
    d.IterInitAppend(call.get(), &arguments);
    if (!d.IterAppendBasic(&arguments, DBUS_TYPE_STRING, &parentWindow) ||
        !d.IterOpenContainer(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options) ||
        !AppendOption(&options, "handle_token", DBUS_TYPE_STRING, &tokenText) ||
        !AppendOption(&options, "interactive", DBUS_TYPE_BOOLEAN, &interactive) ||
        !d.IterCloseContainer(&arguments, &options)) {
        return Fail(TPortalError::PortalFailed, "out of memory");
    }
    TDbusError error;
    const TMessage reply(
        d.SendWithReplyAndBlock(connection, call.get(), std::max(MillisecondsLeft(deadline), 1), &error));
    if (reply == nullptr) {
        return CallError(error);
    }
    DBusMessageIter result;
    if (!d.IterInit(reply.get(), &result) || d.IterGetArgType(&result) != DBUS_TYPE_OBJECT_PATH) {
        return Fail(TPortalError::PortalFailed, "its answer names no request");
    }
    const char* path = nullptr;
    d.IterGetBasic(&result, &path);
    handle = path;
    return {};
}

// KDE's portal backend answers for every failure of its own too (a missing Pictures folder, a
// capture that failed) as for a refusal: with 1, "cancelled by the user", in Plasma 6.3, and
// with 2, "ended in another way", the code that xdg-desktop-portal gives when the user turns
// its question down, in Plasma 6.7. So there neither code says more than that no picture
// came.
bool KdeSession()
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view rest = desktops != nullptr ? desktops : "";
    for (;;) {
        const size_t colon = rest.find(':');
        if (rest.substr(0, colon) == "KDE") {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

// The Response signal's arguments: (u response, a{sv} results); the results' "uri" goes
// to `uri`.
std::error_code ReadResponse(DBusMessage* signal, std::string& uri)
{
    const TDbus& d = Dbus();
    DBusMessageIter arguments;
    if (!d.IterInit(signal, &arguments) || d.IterGetArgType(&arguments) != DBUS_TYPE_UINT32) {
        return Fail(TPortalError::PortalFailed, "its answer has no response code");
    }
    dbus_uint32_t response = 0;
    d.IterGetBasic(&arguments, &response);
    if (response != 0 && KdeSession()) {
        return Fail(TPortalError::PortalCancelled);
    }
    if (response == 1) {
        return Fail(TPortalError::UserCancelled);
    }
    if (response != 0) {
        return Fail(TPortalError::DesktopRefused);
    }
    if (!d.IterNext(&arguments) || d.IterGetArgType(&arguments) != DBUS_TYPE_ARRAY) {
        return Fail(TPortalError::NoPictureFile, "its answer has no results");
    }
    DBusMessageIter results;
    for (d.IterRecurse(&arguments, &results); d.IterGetArgType(&results) == DBUS_TYPE_DICT_ENTRY;
         d.IterNext(&results)) {
        DBusMessageIter entry;
        DBusMessageIter value;
        const char* key = nullptr;
        d.IterRecurse(&results, &entry);
        if (d.IterGetArgType(&entry) != DBUS_TYPE_STRING) {
            continue;
        }
        d.IterGetBasic(&entry, &key);
        if (std::strcmp(key, "uri") != 0 || !d.IterNext(&entry) || d.IterGetArgType(&entry) != DBUS_TYPE_VARIANT) {
            continue;
        }
        d.IterRecurse(&entry, &value);
        if (d.IterGetArgType(&value) == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            d.IterGetBasic(&value, &text);
            uri = text;
            return {};
        }
    }
    return Fail(TPortalError::NoPictureFile, "its answer has no uri");
}

std::error_code AwaitResponse(DBusConnection* connection, const std::string& path, TClock::time_point deadline,
                              std::string& uri)
{
    const TDbus& d = Dbus();
    const auto isResponse = [&d, &path](DBusMessage* message) {
        const char* from = d.GetPath(message);
        return d.IsSignal(message, "org.freedesktop.portal.Request", "Response") && from != nullptr && path == from;
    };
    TMessage response;
    switch (AwaitMessage(connection, deadline, isResponse, response)) {
    case TAwaited::Came:
        break;
    case TAwaited::TimedOut:
        return Fail(TPortalError::TimedOut);
    case TAwaited::ConnectionLost:
        return Fail(TPortalError::ConnectionLost);
    }
    return ReadResponse(response.get(), uri);
}

// The portal's picture as a file. Asks for it and waits for the answer; its path goes to
// `file` as soon as it is known.
std::error_code TakeScreenshot(std::string& file)
{
    const TDbus& d = Dbus();
    if (!d.Failure.empty()) {
        return Fail(TPortalError::NoLibrary, d.Failure);
    }
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(TimeLimitSeconds);
    TConnection connection;
    if (std::error_code error = Connect(connection)) {
        return error;
    }

    if (DesktopEntryInstalled(ApplicationId)) {
        if (std::error_code error = RegisterApplication(connection.get(), deadline)) {
            return error;
        }
    }

    static std::atomic<unsigned> calls{0};
    const std::string token = "kadrix" + std::to_string(getpid()) + "_" + std::to_string(++calls);
    const std::string path = RequestPath(d.UniqueName(connection.get()), token);
    if (std::error_code error = Listen(connection.get(), path)) {
        return error;
    }
    std::string handle;
    if (std::error_code error = CallScreenshot(connection.get(), token, deadline, handle)) {
        return error;
    }
    // Portals older than the handle token answer on a request path of their own choice.
    if (handle != path) {
        if (std::error_code error = Listen(connection.get(), handle)) {
            return error;
        }
    }
    std::string uri;
    if (std::error_code error = AwaitResponse(connection.get(), handle, deadline, uri)) {
        return error;
    }

    // file://[host]/path, the path percent-encoded.
    constexpr std::string_view scheme = "file://";
    const size_t start = uri.compare(0, scheme.size(), scheme) == 0 ? uri.find('/', scheme.size()) : std::string::npos;
    if (start == std::string::npos) {
        return Fail(TPortalError::NoPictureFile, "it answered \"" + uri + "\"");
    }
    std::string decoded;
    for (size_t i = start; i < uri.size(); ++i) {
        const auto hexValue = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
            i += 2;
        } else {
            decoded += uri[i];
        }
    }
    file = decoded;
    return {};
}

struct TRemoveFile {
    const std::string& Path;
    ~TRemoveFile()
    {
        if (!Path.empty()) {
            unlink(Path.c_str());
        }
    }
};

} // namespace

std::error_code ReadThroughPortal(const Desktop::TPixelTarget& target)
{
    std::string file;
    const TRemoveFile removeFile{file};
    if (std::error_code error = TakeScreenshot(file)) {
        return error;
    }
    const Desktop::TPngResult read = Desktop::ReadPngFile(file, target);
    switch (read.Kind) {
    case Desktop::TPngResult::TKind::Read:
        return {};
    case Desktop::TPngResult::TKind::OutsidePicture:
        return Fail(TPortalError::OutsidePicture, read.Detail);
    case Desktop::TPngResult::TKind::Unreadable:
        break;
    }
    return Fail(TPortalError::UnreadablePicture, read.Detail);
}

bool PortalMissing(const std::error_code& error)
{
    if (error.category() != portalCategory) {
        return false;
    }
    const auto code = static_cast<TPortalError>(Platform::DomainValue(error));
    return code == TPortalError::NoLibrary || code == TPortalError::NoSessionBus || code == TPortalError::NoPortal;
}

bool PortalCancelled(const std::error_code& error)
{
    if (error.category() != portalCategory) {
        return false;
    }
    const auto code = static_cast<TPortalError>(Platform::DomainValue(error));
    return code == TPortalError::UserCancelled || code == TPortalError::PortalCancelled;
}

} // namespace Vcl::Wayland
