#include "DisplayConfig.h"
#include "DisplayConfigReply.h"

#include "../dbus/Client.h"
#include "../screen/TimeLimits.h"

namespace Vcl::Mutter {

namespace {

enum TDisplayConfigError : int {
    BadAnswer = Dbus::FirstServiceError,
    NoPrimary,
};

const Platform::TErrorTable displayConfigDomain = Dbus::ServiceDomain(
    "mutter display configuration",
    {.NotOffered = "GNOME's display configuration does not answer on the session bus",
     .TimedOut = "GNOME's display configuration gave no answer within " +
                 std::to_string(Desktop::TimeLimits::DisplayConfig.count()) + " seconds",
     .ConnectionLost = "The session bus closed the connection while GNOME's display configuration was asked",
     .Failed = "GNOME's display configuration failed"},
    {
        {BadAnswer, "GNOME's display configuration gave an answer that cannot be read"},
        {NoPrimary, "GNOME's display configuration marks no monitor primary"},
    },
    "Unknown display configuration error {}");

std::error_code Fail(int value, std::string detail = {})
{
    return Platform::ErrorWithDetail(value, displayConfigDomain, std::move(detail));
}

std::error_code Answered(const std::string&, const std::string& words)
{
    return Fail(Dbus::Failed, words);
}

// One logical monitor, (iiduba(ssss)a{sv}): x, y, scale, transform, primary, its monitors,
// its properties. Whether it reads, and its corner when it is the primary.
bool ReadLogicalMonitor(DBusMessageIter* entry, bool& primary, Desktop::TPoint& corner)
{
    const Dbus::TDbus& d = Dbus::Dbus();
    DBusMessageIter field;
    d.IterRecurse(entry, &field);
    dbus_int32_t x = 0;
    dbus_int32_t y = 0;
    if (d.IterGetArgType(&field) != DBUS_TYPE_INT32) {
        return false;
    }
    d.IterGetBasic(&field, &x);
    if (!d.IterNext(&field) || d.IterGetArgType(&field) != DBUS_TYPE_INT32) {
        return false;
    }
    d.IterGetBasic(&field, &y);
    // The scale (d) and transform (u) come before the flag.
    if (!d.IterNext(&field) || !d.IterNext(&field) || !d.IterNext(&field) ||
        d.IterGetArgType(&field) != DBUS_TYPE_BOOLEAN) {
        return false;
    }
    dbus_bool_t flag = FALSE;
    d.IterGetBasic(&field, &flag);
    primary = flag != FALSE;
    corner = {x, y};
    return true;
}

} // namespace

std::error_code ReadPrimaryCorner(Desktop::TPoint& corner)
{
    Dbus::TClient client(displayConfigDomain, Answered, Platform::TDeadline(Desktop::TimeLimits::DisplayConfig));
    if (std::error_code error = client.Connect()) {
        return error;
    }
    Dbus::TMethodCall call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                           "org.gnome.Mutter.DisplayConfig", "GetCurrentState");
    Dbus::TMessage reply;
    if (std::error_code error = client.Call(call, reply)) {
        return error;
    }
    return ReadPrimaryCorner(reply.get(), corner);
}

std::error_code ReadPrimaryCorner(DBusMessage* reply, Desktop::TPoint& corner)
{
    // (u serial, a(...) monitors, a(iiduba(ssss)a{sv}) logical monitors, a{sv} properties)
    const Dbus::TDbus& d = Dbus::Dbus();
    DBusMessageIter argument;
    if (!d.IterInit(reply, &argument) || d.IterGetArgType(&argument) != DBUS_TYPE_UINT32 ||
        !d.IterNext(&argument) || !d.IterNext(&argument) || d.IterGetArgType(&argument) != DBUS_TYPE_ARRAY) {
        return Fail(BadAnswer, "it names no logical monitors");
    }
    DBusMessageIter monitors;
    d.IterRecurse(&argument, &monitors);
    while (d.IterGetArgType(&monitors) == DBUS_TYPE_STRUCT) {
        bool primary = false;
        Desktop::TPoint at;
        if (!ReadLogicalMonitor(&monitors, primary, at)) {
            return Fail(BadAnswer, "a logical monitor's fields are not (iidub...)");
        }
        if (primary) {
            corner = at;
            return {};
        }
        d.IterNext(&monitors);
    }
    return Fail(NoPrimary);
}

} // namespace Vcl::Mutter
