#pragma once

// libdbus-1, loaded when a reader first talks to the session bus: the program starts on
// systems without it and links nothing of it. Shared by the readers that ask the desktop
// over D-Bus (the screenshot portal, KWin).

#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace Vcl::Dbus {

// The libdbus-1 functions used, resolved from the library loaded at run time.
struct TDbus {
    std::string Failure; // why it cannot be used; empty when it can
    decltype(&dbus_error_init) ErrorInit = nullptr;
    decltype(&dbus_error_free) ErrorFree = nullptr;
    decltype(&dbus_set_error_from_message) SetErrorFromMessage = nullptr;
    decltype(&dbus_connection_open_private) OpenPrivate = nullptr;
    decltype(&dbus_bus_register) Register = nullptr;
    decltype(&dbus_connection_close) Close = nullptr;
    decltype(&dbus_connection_unref) ConnectionUnref = nullptr;
    decltype(&dbus_connection_can_send_type) CanSendType = nullptr;
    decltype(&dbus_connection_get_unix_fd) UnixFd = nullptr;
    decltype(&dbus_connection_send) Send = nullptr;
    decltype(&dbus_connection_flush) Flush = nullptr;
    decltype(&dbus_bus_get_unique_name) UniqueName = nullptr;
    decltype(&dbus_bus_add_match) AddMatch = nullptr;
    decltype(&dbus_message_new_method_call) NewMethodCall = nullptr;
    decltype(&dbus_message_unref) MessageUnref = nullptr;
    decltype(&dbus_message_get_type) GetType = nullptr;
    decltype(&dbus_message_get_reply_serial) GetReplySerial = nullptr;
    decltype(&dbus_message_iter_init_append) IterInitAppend = nullptr;
    decltype(&dbus_message_iter_append_basic) IterAppendBasic = nullptr;
    decltype(&dbus_message_iter_open_container) IterOpenContainer = nullptr;
    decltype(&dbus_message_iter_close_container) IterCloseContainer = nullptr;
    decltype(&dbus_connection_send_with_reply_and_block) SendWithReplyAndBlock = nullptr;
    decltype(&dbus_connection_read_write) ReadWrite = nullptr;
    decltype(&dbus_connection_pop_message) PopMessage = nullptr;
    decltype(&dbus_message_is_signal) IsSignal = nullptr;
    decltype(&dbus_message_get_path) GetPath = nullptr;
    decltype(&dbus_message_get_sender) GetSender = nullptr;
    decltype(&dbus_message_iter_init) IterInit = nullptr;
    decltype(&dbus_message_iter_get_arg_type) IterGetArgType = nullptr;
    decltype(&dbus_message_iter_get_basic) IterGetBasic = nullptr;
    decltype(&dbus_message_iter_next) IterNext = nullptr;
    decltype(&dbus_message_iter_recurse) IterRecurse = nullptr;
};

// The library, loaded on first use and kept until the process ends.
const TDbus& Dbus();

struct TConnectionClose {
    void operator()(DBusConnection* connection) const
    {
        // A private connection must be closed before its last reference goes.
        Dbus().Close(connection);
        Dbus().ConnectionUnref(connection);
    }
};
using TConnection = std::unique_ptr<DBusConnection, TConnectionClose>;

struct TMessageUnref {
    void operator()(DBusMessage* message) const { Dbus().MessageUnref(message); }
};
using TMessage = std::unique_ptr<DBusMessage, TMessageUnref>;

class TDbusError {
public:
    TDbusError() { Dbus().ErrorInit(&error_); }
    ~TDbusError() { Dbus().ErrorFree(&error_); }
    TDbusError(const TDbusError&) = delete;
    TDbusError& operator=(const TDbusError&) = delete;

    DBusError* operator&() { return &error_; }
    std::string Name() const { return error_.name != nullptr ? error_.name : ""; }
    std::string Message() const { return error_.message != nullptr ? error_.message : "no reason given"; }

private:
    DBusError error_{};
};

// The session bus as libdbus-1 would find it, less its last resort: with no address known
// it would launch a bus of its own through dbus-launch on the X display. Empty when none
// is known.
std::string SessionBusAddress();

} // namespace Vcl::Dbus
