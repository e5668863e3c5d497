/*
 * Loads libdbus-1 at run time and works out where the session bus listens. The first call of
 * Dbus() fills a table of function pointers that later calls share. A failed load leaves its
 * reason in the table's Failure, which has to be checked before a pointer is used.
 * SessionBusAddress needs nothing of the library and reads the environment anew at each call.
 */
#include "Dbus.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace Vcl::Dbus {

namespace {

constexpr const char* DbusLibrary = "libdbus-1.so.3";

// Looks up one function and stores it with the type of the pointer it fills. A missing one is
// named in the failure text, and false stops the caller's chain.
template <typename F>
bool Resolve(void* library, const char* symbol, F& function, std::string& failure)
{
    function = reinterpret_cast<F>(dlsym(library, symbol));
    if (function == nullptr) {
        failure = std::string(DbusLibrary) + " has no " + symbol;
    }
    return function != nullptr;
}

TDbus LoadDbus()
{
    TDbus d;
    // Never unloaded: libdbus-1 keeps process-wide state of its own.
    void* library = dlopen(DbusLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null, and Failure must not stay empty here, since empty means the
        // library can be used.
        const char* error = dlerror();
        d.Failure = error != nullptr ? error : DbusLibrary;
        return d;
    }
    std::string& f = d.Failure;
    // The chain ends at the first function the library lacks: Failure names that one, and the
    // pointers after it stay null.
    Resolve(library, "dbus_error_init", d.ErrorInit, f) && Resolve(library, "dbus_error_free", d.ErrorFree, f) &&
        Resolve(library, "dbus_set_error_from_message", d.SetErrorFromMessage, f) &&
        Resolve(library, "dbus_connection_open_private", d.OpenPrivate, f) &&
        Resolve(library, "dbus_bus_register", d.Register, f) && Resolve(library, "dbus_connection_close", d.Close, f) &&
        Resolve(library, "dbus_connection_unref", d.ConnectionUnref, f) &&
        Resolve(library, "dbus_connection_can_send_type", d.CanSendType, f) &&
        Resolve(library, "dbus_connection_get_unix_fd", d.UnixFd, f) &&
        Resolve(library, "dbus_connection_send", d.Send, f) && Resolve(library, "dbus_connection_flush", d.Flush, f) &&
        Resolve(library, "dbus_bus_get_unique_name", d.UniqueName, f) &&
        Resolve(library, "dbus_bus_add_match", d.AddMatch, f) &&
        Resolve(library, "dbus_message_new_method_call", d.NewMethodCall, f) &&
        Resolve(library, "dbus_message_unref", d.MessageUnref, f) &&
        Resolve(library, "dbus_message_get_type", d.GetType, f) &&
        Resolve(library, "dbus_message_get_reply_serial", d.GetReplySerial, f) &&
        Resolve(library, "dbus_message_iter_init_append", d.IterInitAppend, f) &&
        Resolve(library, "dbus_message_iter_append_basic", d.IterAppendBasic, f) &&
        Resolve(library, "dbus_message_iter_open_container", d.IterOpenContainer, f) &&
        Resolve(library, "dbus_message_iter_close_container", d.IterCloseContainer, f) &&
        Resolve(library, "dbus_connection_send_with_reply_and_block", d.SendWithReplyAndBlock, f) &&
        Resolve(library, "dbus_connection_read_write", d.ReadWrite, f) &&
        Resolve(library, "dbus_connection_pop_message", d.PopMessage, f) &&
        Resolve(library, "dbus_message_is_signal", d.IsSignal, f) &&
        Resolve(library, "dbus_message_get_path", d.GetPath, f) &&
        Resolve(library, "dbus_message_get_sender", d.GetSender, f) &&
        Resolve(library, "dbus_message_iter_init", d.IterInit, f) &&
        Resolve(library, "dbus_message_iter_get_arg_type", d.IterGetArgType, f) &&
        Resolve(library, "dbus_message_iter_get_basic", d.IterGetBasic, f) &&
        Resolve(library, "dbus_message_iter_next", d.IterNext, f) &&
        Resolve(library, "dbus_message_iter_recurse", d.IterRecurse, f);
    return d;
}

// An address as D-Bus writes it: bytes outside its safe set percent-escaped.
std::string EscapeAddressValue(const std::string& value)
{
    static const char hex[] = "0123456789abcdef";
    std::string escaped;
    // Unsigned, so that a byte above 127 gives a table index from 0 to 15 and not a negative one.
    for (const unsigned char c : value) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            std::strchr("-_/.\\*", c) != nullptr) {
            escaped += static_cast<char>(c);
        } else {
            // Two hex digits, high half first: a space (0x20) becomes %20, a colon (0x3a) becomes
            // %3a.
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

} // namespace

const TDbus& Dbus()
{
    // Initialised once, even when several threads come here first. A failed load is kept too and
    // not tried again.
    static const TDbus dbus = LoadDbus();
    return dbus;
}

std::string SessionBusAddress()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') {
        // Passed on as it stands, since the variable already holds an address in D-Bus's own form;
        // an empty one counts as unset.
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        const std::string socket = std::string(runtime) + "/bus";
        // Tests only that the path exists, not that a bus answers there; connecting shows that.
        // With /run/user/1000 the result is unix:path=/run/user/1000/bus.
        if (access(socket.c_str(), F_OK) == 0) {
            return "unix:path=" + EscapeAddressValue(socket);
        }
    }
    return {};
}

} // namespace Vcl::Dbus
