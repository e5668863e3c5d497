#pragma once

// A D-Bus message from a fuzzer's bytes, as the bus would hand it over: libdbus-1's own
// reading of the wire format (dbus_message_demarshal), with its checks of the header and
// the signature. Nothing when libdbus-1 takes the bytes for no message.

#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Fuzz {

struct TMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using TMessage = std::unique_ptr<DBusMessage, TMessageUnref>;

inline TMessage Demarshal(const uint8_t* data, size_t size)
{
    // libdbus-1 reads a message only once its header says how long it is.
    if (size < 16 || dbus_message_demarshal_bytes_needed(reinterpret_cast<const char*>(data), static_cast<int>(size)) !=
                         static_cast<int>(size)) {
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
    dbus_error_free(&error);
    return TMessage(message);
}

} // namespace Fuzz
