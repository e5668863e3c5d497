/*
 * Asks mutter over the session bus for its monitor state and turns the reply into a workspace.
 * ReadWorkspace makes the call and passes the reply to ReadCurrentState, which walks the message
 * front to back: the monitors give a map from connector to current mode, and the logical monitors
 * are then looked up in that map. The layout mode comes after the logical monitors in the message
 * but is needed to size them, so their iterator is set aside until it is known.
 */
#include "DisplayConfig.h"

#include "../dbus/Client.h"
#include "../screen/TimeLimits.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace Vcl::Mutter {

namespace {

// These share one domain with the bus's own codes, such as Dbus::Failed, and so start at
// FirstServiceError.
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

// The first argument is ignored: no error reply is told apart by its name, so each becomes Failed
// with its words as the detail.
std::error_code Answered(const std::string&, const std::string& words)
{
    return Fail(Dbus::Failed, words);
}

// The reply's fields, read in their order; each read fails on a field of another type, so
// that an answer of another shape is told apart from one that lacks what is asked.
class TFields {
public:
    // Recursing leaves `container` where it stands, so its owner can still step past it
    // afterwards.
    explicit TFields(DBusMessageIter* container) { Dbus::Dbus().IterRecurse(container, &fields_); }

    // `type` and T must agree, as libdbus writes the value by its D-Bus type: a BOOLEAN needs a
    // dbus_bool_t, not a bool. A string comes back as a pointer into the message, valid only while
    // the message lives.
    template <typename T>
    bool Read(int type, T& value)
    {
        const Dbus::TDbus& d = Dbus::Dbus();
        if (done_ || d.IterGetArgType(&fields_) != type) {
            return false;
        }
        d.IterGetBasic(&fields_, &value);
        // Stepping on here is what makes successive calls read successive fields; after the last
        // one, done_ makes further reads fail.
        done_ = !d.IterNext(&fields_);
        return true;
    }
    // The container at this field, to be read with a TFields of its own.
    DBusMessageIter* Container(int type)
    {
        const Dbus::TDbus& d = Dbus::Dbus();
        if (done_ || d.IterGetArgType(&fields_) != type) {
            return nullptr;
        }
        // The result points at this object's single copy, so the next Container call overwrites
        // it, and it must not outlive the TFields.
        container_ = fields_;
        done_ = !d.IterNext(&fields_);
        return &container_;
    }

private:
    DBusMessageIter fields_{};
    DBusMessageIter container_{};
    bool done_ = false;
};

// Each element of an array, as a struct's fields.
template <typename TRead>
bool EachStruct(DBusMessageIter* array, TRead read)
{
    const Dbus::TDbus& d = Dbus::Dbus();
    DBusMessageIter element;
    // An empty array ends the loop at once and counts as success; a false from `read` stops the
    // walk.
    for (d.IterRecurse(array, &element); d.IterGetArgType(&element) != DBUS_TYPE_INVALID; d.IterNext(&element)) {
        if (d.IterGetArgType(&element) != DBUS_TYPE_STRUCT) {
            return false;
        }
        // Each struct gets a TFields of its own, so `read` may leave trailing fields unread
        // without upsetting the step to the next element.
        TFields fields(&element);
        if (!read(fields)) {
            return false;
        }
    }
    return true;
}

// A monitor's connector, the first of its (ssss).
bool ReadConnector(TFields& fields, std::string& connector)
{
    // Takes the whole identity struct off `fields`, so that the caller's next read finds the
    // modes.
    DBusMessageIter* identity = fields.Container(DBUS_TYPE_STRUCT);
    const char* name = nullptr;
    if (identity == nullptr || !TFields(identity).Read(DBUS_TYPE_STRING, name)) {
        return false;
    }
    connector = name;
    return true;
}

// The monitors, ((ssss) identity, a(siiddada{sv}) modes, a{sv} properties): each connector's
// current mode, where it has one.
bool ReadModes(DBusMessageIter* monitors, std::map<std::string, Desktop::TSize>& current)
{
    return EachStruct(monitors, [&current](TFields& monitor) {
        std::string connector;
        DBusMessageIter* modes = nullptr;
        if (!ReadConnector(monitor, connector) || (modes = monitor.Container(DBUS_TYPE_ARRAY)) == nullptr) {
            return false;
        }
        return EachStruct(modes, [&](TFields& mode) {
            const char* id = nullptr;
            dbus_int32_t width = 0;
            dbus_int32_t height = 0;
            double refresh = 0;
            double preferredScale = 0;
            // The reads follow the order of the signature. The last one, the array of supported
            // scales, is made only to step past it to the properties.
            if (!mode.Read(DBUS_TYPE_STRING, id) || !mode.Read(DBUS_TYPE_INT32, width) ||
                !mode.Read(DBUS_TYPE_INT32, height) || !mode.Read(DBUS_TYPE_DOUBLE, refresh) ||
                !mode.Read(DBUS_TYPE_DOUBLE, preferredScale) || mode.Container(DBUS_TYPE_ARRAY) == nullptr) {
                return false;
            }
            Dbus::TOptions properties;
            DBusMessageIter* options = mode.Container(DBUS_TYPE_ARRAY);
            if (options == nullptr || !Dbus::ReadOptions(options, properties)) {
                return false;
            }
            const auto isCurrent = properties.Numbers.find("is-current");
            // A monitor without a current mode is no error here: it gets no entry, and matters
            // only if a logical monitor names it.
            if (isCurrent != properties.Numbers.end() && isCurrent->second != 0 && width > 0 && height > 0) {
                current[connector] = {width, height};
            }
            return true;
        });
    });
}

enum class TLayoutMode { Logical, Physical };

// A logical monitor, (iiduba(ssss)a{sv}): its place, scale, transform, primary flag and
// monitors. Its pixels are its first monitor's current mode (mirrored monitors share one
// size), turned as the transform turns it.
bool ReadLogicalMonitor(TFields& fields, const std::map<std::string, Desktop::TSize>& modes, TLayoutMode layoutMode,
                        Desktop::TWorkspaceMonitor& monitor, bool& primary)
{
    dbus_int32_t x = 0;
    dbus_int32_t y = 0;
    double scale = 0;
    dbus_uint32_t transform = 0;
    dbus_bool_t flag = FALSE;
    DBusMessageIter* monitors = nullptr;
    if (!fields.Read(DBUS_TYPE_INT32, x) || !fields.Read(DBUS_TYPE_INT32, y) || !fields.Read(DBUS_TYPE_DOUBLE, scale) ||
        !fields.Read(DBUS_TYPE_UINT32, transform) || !fields.Read(DBUS_TYPE_BOOLEAN, flag) ||
        (monitors = fields.Container(DBUS_TYPE_ARRAY)) == nullptr) {
        return false;
    }
    const Dbus::TDbus& d = Dbus::Dbus();
    DBusMessageIter first;
    // An empty list of monitors has no struct at its start and fails here, as there would be no
    // mode to take the size from.
    d.IterRecurse(monitors, &first);
    if (d.IterGetArgType(&first) != DBUS_TYPE_STRUCT) {
        return false;
    }
    const char* connector = nullptr;
    if (!TFields(&first).Read(DBUS_TYPE_STRING, connector)) {
        return false;
    }
    // The range test is written as a negation so that a NaN scale fails too; it also keeps zero
    // away from the divisions below.
    const auto mode = modes.find(connector);
    // A scale is a positive number well within what a layout can be divided by.
    if (mode == modes.end() || !(scale >= 0.25 && scale <= 16)) {
        return false;
    }
    // The mask keeps the transform within 0 to 7. Where it turns the picture on its side, a
    // 3840x2160 mode becomes 2160x3840.
    const Desktop::TSize pixels = Desktop::Turned(static_cast<int>(transform & 7))
                                      ? Desktop::TSize{mode->second.Height, mode->second.Width}
                                      : mode->second;
    monitor.Pixels = pixels;
    monitor.Layout = {x, y, pixels.Width, pixels.Height};
    // Rounding matters because a scale may be inexact: 3840 / 1.3333334 is about 2879.9999, which
    // has to become 2880 and not 2879.
    if (layoutMode == TLayoutMode::Logical) {
        // mutter offers only scales that divide the mode into whole layout units.
        monitor.Layout.Width = static_cast<int>(std::lround(pixels.Width / scale));
        monitor.Layout.Height = static_cast<int>(std::lround(pixels.Height / scale));
    }
    primary = flag != FALSE;
    return true;
}

} // namespace

std::error_code ReadCurrentState(DBusMessage* reply, Desktop::TWorkspace& workspace)
{
    // (u serial, a((ssss)a(siiddada{sv})a{sv}) monitors, a(iiduba(ssss)a{sv}) logical
    // monitors, a{sv} properties)
    const Dbus::TDbus& d = Dbus::Dbus();
    DBusMessageIter argument;
    // The serial is only checked for its type and stepped over.
    if (!d.IterInit(reply, &argument) || d.IterGetArgType(&argument) != DBUS_TYPE_UINT32 || !d.IterNext(&argument) ||
        d.IterGetArgType(&argument) != DBUS_TYPE_ARRAY) {
        return Fail(BadAnswer, "it names no monitors");
    }
    std::map<std::string, Desktop::TSize> modes;
    if (!ReadModes(&argument, modes)) {
        return Fail(BadAnswer, "a monitor's fields are not ((ssss)a(siiddada{sv})...)");
    }
    // ReadModes went into the array without moving `argument`, so one step leads from the monitors
    // to the logical monitors.
    if (!d.IterNext(&argument) || d.IterGetArgType(&argument) != DBUS_TYPE_ARRAY) {
        return Fail(BadAnswer, "it names no logical monitors");
    }
    DBusMessageIter logicalMonitors = argument;
    // Without the property the layout mode is the logical one, as mutter's interface says.
    TLayoutMode layoutMode = TLayoutMode::Logical;
    Dbus::TOptions properties;
    // Properties that are absent or unreadable do not fail the reply, and a layout mode other than
    // 2 counts as logical.
    if (d.IterNext(&argument) && Dbus::ReadOptions(&argument, properties)) {
        const auto found = properties.Numbers.find("layout-mode");
        if (found != properties.Numbers.end() && found->second == 2) {
            layoutMode = TLayoutMode::Physical;
        }
    }
    // Filled apart from `workspace`, so that a failure leaves the caller's value untouched.
    Desktop::TWorkspace read;
    std::optional<size_t> primary;
    const bool readable = EachStruct(&logicalMonitors, [&](TFields& fields) {
        Desktop::TWorkspaceMonitor monitor;
        bool isPrimary = false;
        if (!ReadLogicalMonitor(fields, modes, layoutMode, monitor, isPrimary)) {
            return false;
        }
        // The index is taken before the push: if the second monitor is the primary one, the size
        // is 1 and so is its index. Should several be flagged, the first wins.
        if (isPrimary && !primary) {
            primary = read.Monitors.size();
        }
        read.Monitors.push_back(monitor);
        return true;
    });
    if (!readable) {
        return Fail(BadAnswer, "a logical monitor's fields are not (iiduba(ssss)...) of a monitor with a current mode");
    }
    // An empty list of logical monitors is readable and ends here as well.
    if (!primary) {
        return Fail(NoPrimary);
    }
    read.Primary = *primary;
    workspace = std::move(read);
    return {};
}

std::error_code ReadWorkspace(Desktop::TWorkspace& workspace)
{
    // The client gets a single deadline, set before connecting, rather than one for each step.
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
    return ReadCurrentState(reply.get(), workspace);
}

} // namespace Vcl::Mutter
