#include "Portal.h"

#include "../screen/PngFile.h"
#include "../screen/TimeLimits.h"
#include "../posix/ErrorDomain.h"
#include "../dbus/Client.h"
#include "../dbus/DesktopEntry.h"
#include "Permission.h"
#include "Response.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Vcl::Portal {

namespace {

constexpr int TimeLimitSeconds = static_cast<int>(Desktop::TimeLimits::Portal.count());

enum TPortalError : int {
    UserCancelled = Dbus::FirstServiceError,
    DesktopRefused,
    NoPictureFile,
    UnreadablePicture,
    OutsidePicture,
    DesktopCancelled,
    NotAskedOnGnome,
    RefusedEarlier,
    NothingStored,
    MismatchedPicture,
};

// A failure's words (a D-Bus error's message, the file's name, the picture's size) follow
// its code's text.
const Platform::TErrorTable portalDomain = Dbus::ServiceDomain(
    "portal",
    {.NotOffered = "No screenshot portal answers on the session bus",
     .TimedOut = "The screenshot portal gave no answer within " + std::to_string(TimeLimitSeconds) + " seconds",
     .ConnectionLost = "The session bus closed the connection while the screenshot portal was working",
     .Failed = "The screenshot portal failed",
     .NotOfferedClause = "no screenshot portal answers on the session bus"},
    {
        {UserCancelled, "The screenshot was refused by the user"},
        {DesktopRefused, "The desktop refused the screenshot"},
        {NoPictureFile, "The screenshot portal named no picture file"},
        {UnreadablePicture, "The screenshot portal's picture cannot be read"},
        {OutsidePicture, "The screen area does not lie within the screenshot portal's picture"},
        {MismatchedPicture, "The screenshot portal's picture does not match the desktop's layout"},
        {DesktopCancelled, "The desktop's screenshot portal cancelled the screenshot (refused, or failed on the "
                           "desktop's side)"},
        // The words are the command that allows Kadrix.
        {NotAskedOnGnome,
         "The desktop refused the screenshot: GNOME puts the question only for the program in focus, which Kadrix, "
         "having no window yet, is not",
         "The desktop refused the screenshot: GNOME puts the question only for the program in focus, which Kadrix, "
         "having no window yet, is not. To allow Kadrix from now on, run {} in a terminal"},
        {RefusedEarlier, "The desktop refused the screenshot: Kadrix was refused earlier, and the desktop keeps that answer",
         "The desktop refused the screenshot: Kadrix was refused earlier, and the desktop keeps that answer. To allow "
         "Kadrix from now on, run {} in a terminal"},
        {NothingStored, "The permission store holds no answer"},
    },
    "Unknown screenshot portal error {}");

std::error_code Fail(int value, std::string detail = {})
{
    return Platform::ErrorWithDetail(value, portalDomain, std::move(detail));
}

// The errors the portal answers with beside those of the bus.
std::error_code Answered(const std::string& name, const std::string& words)
{
    if (name == "org.freedesktop.portal.Error.NotAllowed") {
        return Fail(DesktopRefused, words);
    }
    if (name == "org.freedesktop.portal.Error.NotFound") {
        return Fail(NothingStored, words);
    }
    return Fail(Dbus::Failed, words);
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

// The portal's answer comes as a signal on the request's path, which anyone can work out: the
// rule names the portal by its unique name, and every message is checked for it too (a
// signal addressed to this connection alone passes any rule).
std::error_code Listen(Dbus::TClient& client, const std::string& portal, const std::string& path)
{
    return client.AddMatch("type='signal',sender='" + portal +
                           "',interface='org.freedesktop.portal.Request',member='Response',path='" + path + "'");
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
// allowed that; where not, the portal's own answer to it says so. Whether the portal took
// the id goes to `registered`.
std::error_code RegisterApplication(Dbus::TClient& client, bool& registered)
{
    Dbus::TMethodCall call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.host.portal.Registry", "Register");
    call.String(Dbus::ApplicationId).Options({});
    Dbus::TMessage reply;
    const std::error_code error = client.Call(call, reply);
    registered = !error;
    return error && Platform::DomainValue(error) == Dbus::TimedOut ? error : std::error_code();
}

// Calls Screenshot; the request object the portal answers on goes to `handle`, the unique
// name of the connection that took the call to `portal`.
std::error_code CallScreenshot(Dbus::TClient& client, const std::string& token, std::string& handle,
                               std::string& portal)
{
    const Dbus::TDbus& d = Dbus::Dbus();
    Dbus::TMethodCall call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Screenshot", "Screenshot");
    call.String("").Options({{"handle_token", token.c_str()}, {"interactive", false}});
    Dbus::TMessage reply;
    if (std::error_code error = client.Call(call, reply)) {
        return error;
    }
    DBusMessageIter result;
    if (!d.IterInit(reply.get(), &result) || d.IterGetArgType(&result) != DBUS_TYPE_OBJECT_PATH) {
        return Fail(Dbus::Failed, "its answer names no request");
    }
    const char* path = nullptr;
    d.IterGetBasic(&result, &path);
    handle = path;
    // The bus passes a reply only from the connection the call went to.
    if (const char* sender = d.GetSender(reply.get())) {
        portal = sender;
    }
    return {};
}

// KDE's portal backend answers for every failure of its own too (a missing Pictures folder, a
// capture that failed) as for a refusal: with 1, "cancelled by the user", in Plasma 6.3, and
// with 2, "ended in another way", the code that xdg-desktop-portal gives when the user turns
// its question down, in Plasma 6.7. So there neither code says more than that no picture
// came.
bool KdeSession()
{
    return Dbus::CurrentDesktopIs("KDE");
}

// What the permission store holds for the screenshots of the program known by `app`, as
// the portal looks it up.
TStoredAnswer StoredAnswer(Dbus::TClient& client, const std::string& app)
{
    Dbus::TMethodCall call("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
                           "org.freedesktop.impl.portal.PermissionStore", "Lookup");
    call.String("screenshot").String("screenshot");
    Dbus::TMessage reply;
    if (std::error_code error = client.Call(call, reply)) {
        // The store knows no screenshot answers at all.
        return Platform::DomainValue(error) == NothingStored ? TStoredAnswer::Nothing : TStoredAnswer::Unknown;
    }
    return ReadStoredAnswer(reply.get(), app);
}

// Whether the portal offers the host registry, by which it names programs outside a sandbox.
bool PortalNamesPrograms(Dbus::TClient& client)
{
    Dbus::TMethodCall call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.DBus.Introspectable", "Introspect");
    Dbus::TMessage reply;
    DBusMessageIter argument;
    const Dbus::TDbus& d = Dbus::Dbus();
    if (client.Call(call, reply) || !d.IterInit(reply.get(), &argument) ||
        d.IterGetArgType(&argument) != DBUS_TYPE_STRING) {
        return false;
    }
    const char* xml = nullptr;
    d.IterGetBasic(&argument, &xml);
    return std::string_view(xml).find("\"org.freedesktop.host.portal.Registry\"") != std::string_view::npos;
}

// The command that allows Kadrix its screenshots from now on, where one can: the answer is
// kept for Kadrix's id, which helps only where the portal names Kadrix by it. It does once
// the program registered; where the desktop entry is missing but the portal has the registry,
// the set-up script beside the program installs the entry and keeps the answer. Where the
// entry is installed and the portal still does not name Kadrix (a portal without the
// registry, or one that refused the id), nothing short of allowing every program outside a
// sandbox would, and that is not Kadrix's to suggest.
std::optional<std::string> AllowCommand(Dbus::TClient& client, bool registered)
{
    const std::optional<std::string> script = SetUpScript();
    if (registered) {
        if (script) {
            return *script + " --allow-screenshots";
        }
        return StoreAllowCommand();
    }
    if (script && !Dbus::DesktopEntryInstalled(Dbus::ApplicationId) && PortalNamesPrograms(client)) {
        return *script + " --allow-screenshots";
    }
    return std::nullopt;
}

// A refusal worded by what the permission store holds for the program (read only), where
// Kadrix can be allowed: a "no" kept from an earlier answer, or, on GNOME, nothing at all, as
// when GNOME turned the question down because the program asking had no window in focus.
// Either way the user is told how to allow Kadrix. Otherwise the refusal stays as it is.
std::error_code ExplainRefusal(Dbus::TClient& client, bool registered, std::error_code refusal)
{
    const std::optional<std::string> allow = AllowCommand(client, registered);
    if (!allow) {
        return refusal;
    }
    switch (StoredAnswer(client, registered ? Dbus::ApplicationId : "")) {
    case TStoredAnswer::No:
        return Fail(RefusedEarlier, *allow);
    case TStoredAnswer::Nothing:
        return Dbus::CurrentDesktopIs("GNOME") ? Fail(NotAskedOnGnome, *allow) : refusal;
    case TStoredAnswer::Yes:
    case TStoredAnswer::Unknown:
        break;
    }
    return refusal;
}

// Waits for the Response signal that the connection `portal` sends on `path`; the file it
// names goes to `file`.
std::error_code AwaitResponse(Dbus::TClient& client, const std::string& portal, const std::string& path,
                              std::string& file)
{
    const Dbus::TDbus& d = Dbus::Dbus();
    const auto isResponse = [&d, &portal, &path](DBusMessage* message) {
        const char* at = d.GetPath(message);
        const char* sender = d.GetSender(message);
        return d.IsSignal(message, "org.freedesktop.portal.Request", "Response") && at != nullptr && path == at &&
               sender != nullptr && portal == sender;
    };
    Dbus::TMessage response;
    if (std::error_code error = client.Await(isResponse, response)) {
        return error;
    }
    return ReadResponse(response.get(), file);
}

// The portal's picture as a file. Asks for it and waits for the answer; its path goes to
// `file` as soon as it is known.
std::error_code TakeScreenshot(std::string& file)
{
    Dbus::TClient client(portalDomain, Answered, Platform::TDeadline(Desktop::TimeLimits::Portal));
    if (std::error_code error = client.Connect()) {
        return error;
    }

    bool registered = false;
    if (Dbus::DesktopEntryInstalled(Dbus::ApplicationId)) {
        if (std::error_code error = RegisterApplication(client, registered)) {
            return error;
        }
    }

    // The answer is taken from the connection that owns the portal's name alone: any other
    // peer on the bus could answer first, naming a file of its choosing for Kadrix to read
    // and delete.
    std::string portal;
    if (std::error_code error = client.NameOwner("org.freedesktop.portal.Desktop", portal)) {
        return error;
    }
    static std::atomic<unsigned> calls{0};
    const std::string token = "kadrix" + std::to_string(getpid()) + "_" + std::to_string(++calls);
    const std::string path = RequestPath(Dbus::Dbus().UniqueName(client.Connection()), token);
    if (std::error_code error = Listen(client, portal, path)) {
        return error;
    }
    const std::string asked = portal;
    std::string handle;
    if (std::error_code error = CallScreenshot(client, token, handle, portal)) {
        return error;
    }
    // Portals older than the handle token answer on a request path of their own choice; a
    // portal that took the name over in the meantime answers from its own connection.
    if (handle != path || portal != asked) {
        if (std::error_code error = Listen(client, portal, handle)) {
            return error;
        }
    }
    if (std::error_code error = AwaitResponse(client, portal, handle, file)) {
        if (Platform::DomainValue(error) == DesktopRefused && error.category() == portalDomain && !KdeSession()) {
            return ExplainRefusal(client, registered, error);
        }
        return error;
    }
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

std::error_code ReadResponse(DBusMessage* signal, std::string& file)
{
    const Dbus::TDbus& d = Dbus::Dbus();
    DBusMessageIter arguments;
    if (!d.IterInit(signal, &arguments) || d.IterGetArgType(&arguments) != DBUS_TYPE_UINT32) {
        return Fail(Dbus::Failed, "its answer has no response code");
    }
    dbus_uint32_t response = 0;
    d.IterGetBasic(&arguments, &response);
    if (response != 0 && KdeSession()) {
        return Fail(DesktopCancelled);
    }
    if (response == 1) {
        return Fail(UserCancelled);
    }
    if (response != 0) {
        return Fail(DesktopRefused);
    }
    Dbus::TOptions results;
    if (!d.IterNext(&arguments) || !Dbus::ReadOptions(&arguments, results)) {
        return Fail(NoPictureFile, "its answer has no results");
    }
    const auto found = results.Strings.find("uri");
    if (found == results.Strings.end()) {
        return Fail(NoPictureFile, "its answer has no uri");
    }
    std::string named;
    const std::string wrong = FileOfUri(found->second, named);
    if (!wrong.empty()) {
        return Fail(NoPictureFile, wrong);
    }
    file = std::move(named);
    return {};
}

std::string FileOfUri(const std::string& uri, std::string& file)
{
    const std::string answered = "it answered \"" + uri + "\"";
    constexpr std::string_view scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) {
        return answered;
    }
    const size_t start = uri.find('/', scheme.size());
    if (start == std::string::npos) {
        return answered;
    }
    const std::string_view host = std::string_view(uri).substr(scheme.size(), start - scheme.size());
    if (!host.empty() && host != "localhost") {
        return answered + ", a file on another machine";
    }
    const auto hexValue = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string decoded;
    for (size_t i = start; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            decoded += uri[i];
            continue;
        }
        // As GLib reads the portal's URIs: "%" is always the start of an escape.
        if (i + 2 >= uri.size() || hexValue(uri[i + 1]) < 0 || hexValue(uri[i + 2]) < 0) {
            return answered + ", whose file name has a broken escape";
        }
        const char c = static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
        if (c == '\0') {
            return "the file name in its answer holds a NUL byte (%00)";
        }
        decoded += c;
        i += 2;
    }
    file = std::move(decoded);
    return {};
}

std::error_code ReadThroughPortal(const Desktop::TCropOf& cropOf, const Desktop::TPixelTarget& target)
{
    std::string file;
    const TRemoveFile removeFile{file};
    if (std::error_code error = TakeScreenshot(file)) {
        return error;
    }
    const Desktop::TPngResult read = Desktop::ReadPngFile(file, cropOf, target);
    switch (read.Kind) {
    case Desktop::TPngResult::TKind::Read:
        return {};
    case Desktop::TPngResult::TKind::OutsidePicture:
        return Fail(OutsidePicture, read.Detail);
    case Desktop::TPngResult::TKind::Mismatched:
        return Fail(MismatchedPicture, read.Detail);
    case Desktop::TPngResult::TKind::Unreadable:
        break;
    }
    return Fail(UnreadablePicture, read.Detail);
}

bool PortalMissing(const std::error_code& error)
{
    if (error.category() != portalDomain) {
        return false;
    }
    return Dbus::ServiceMissing(Platform::DomainValue(error));
}

bool PortalCancelled(const std::error_code& error)
{
    if (error.category() != portalDomain) {
        return false;
    }
    const int code = Platform::DomainValue(error);
    return code == UserCancelled || code == DesktopCancelled;
}

} // namespace Vcl::Portal
