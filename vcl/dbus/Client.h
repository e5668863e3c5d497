#pragma once

// A client of a desktop service on the session bus: a private connection, method calls that
// all end by one deadline, and the failures every such call may meet, worded in the error
// domain of the reader that makes them. The reader keeps only its own protocol: the
// service's names, arguments and answers.

#include "../posix/Deadline.h"
#include "../posix/ErrorDomain.h"
#include "Dbus.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace Vcl::Dbus {

// The failures that any call to a desktop service may meet: the first values of the error
// domain of each reader that calls one. The reader's own values follow, from
// FirstServiceError on.
enum TCallError : int {
    NoLibrary = 1,  // libdbus-1 cannot be loaded; the loader's words follow
    NoSessionBus,   // libdbus-1's words follow
    NotOffered,     // no one owns the service's name, or it has no such object, interface or
                    // method; the bus's words follow
    TimedOut,       // no answer by the deadline
    ConnectionLost, // the bus closed the connection while we waited
    Failed,         // a failure on our side (out of memory, a rule the bus refused), or an
                    // error the service answered with that the reader does not tell apart
    FirstServiceError,
};

// The texts of those failures that name the service.
struct TServiceTexts {
    std::string NotOffered;
    std::string TimedOut;
    std::string ConnectionLost;
    std::string Failed;
    // NotOffered where it continues another's sentence (a service that cannot be asked is
    // the one failure that is another route's reason), when it begins with a common word
    // rather than a name.
    std::string NotOfferedClause = {};
};

// The domain of a reader that calls a desktop service: the failures any call may meet, and
// its own values; a failure's words follow its value's text after ": ".
Platform::TErrorTable ServiceDomain(std::string name, TServiceTexts texts, std::vector<Platform::TErrorText> own,
                                    std::string unknown);

// Whether the service could not be asked at all (no libdbus-1, no session bus, no one
// offering it), as against one that answered and failed.
bool ServiceMissing(int value);

// How a reader words the errors its service answers with, by their names and words, where
// they are not the bus's own (no such service, no answer in time).
using TAnswered = std::error_code (*)(const std::string& name, const std::string& words);

// An a{sv} entry to send.
struct TOption {
    const char* Key;
    std::variant<const char*, bool> Value;
};

// A method call, written argument by argument. A write that fails (libdbus-1 out of memory)
// makes the call fail when it is sent.
class TMethodCall {
public:
    TMethodCall(const char* service, const char* path, const char* interface, const char* method);

    TMethodCall& String(const char* value);
    TMethodCall& Uint32(dbus_uint32_t value);
    TMethodCall& Options(std::initializer_list<TOption> options);
    // The message holds a copy of the descriptor from here on.
    TMethodCall& UnixFd(int fd);

    DBusMessage* Message() const { return written_ ? message_.get() : nullptr; }

private:
    TMessage message_;
    DBusMessageIter arguments_{};
    bool written_ = false;
};

// An a{sv} as received: its string and integer (u, i, t, x; a boolean as 0 or 1) entries by
// key; those of other types are passed over. A key that comes twice keeps its first value.
struct TOptions {
    std::map<std::string, std::string> Strings;
    std::map<std::string, long long> Numbers;
};

// Reads the a{sv} at `argument`; false when the argument is no array.
bool ReadOptions(DBusMessageIter* argument, TOptions& options);

// A private connection to the session bus, whose calls all end by the deadline it is given.
class TClient {
public:
    TClient(const Platform::TErrorDomain& domain, TAnswered answered, const Platform::TDeadline& deadline)
        : domain_(domain), answered_(answered), deadline_(deadline)
    {
    }

    // Loads libdbus-1, connects and registers on the bus.
    std::error_code Connect();
    DBusConnection* Connection() const { return connection_.get(); }

    // Has the bus pass the signals that `rule` matches to this connection.
    std::error_code AddMatch(const std::string& rule);

    // The unique name of the connection that owns the well-known `name`, which goes to
    // `owner`; a service the bus can start is started first, as a call to it would be.
    // Only the bus sets a message's sender, so that a signal from the owner is the
    // service's own, where a signal sent to this connection alone passes every match rule
    // and may come from any peer.
    std::error_code NameOwner(const char* name, std::string& owner);

    // Calls and waits for the answer, which goes to `reply`; an error answer is the failure.
    std::error_code Call(const TMethodCall& call, TMessage& reply);
    // Sends the call without waiting; its serial, for AwaitReply, goes to `serial`.
    std::error_code Send(const TMethodCall& call, dbus_uint32_t& serial);
    std::error_code AwaitReply(dbus_uint32_t serial, TMessage& reply);
    // Reads the connection until a message that `wanted` takes comes; it goes to `message`,
    // and those before it are dropped.
    std::error_code Await(const std::function<bool(DBusMessage*)>& wanted, TMessage& message);

private:
    std::error_code Fail(TCallError value, std::string words = {}) const;
    std::error_code CallError(const TDbusError& error) const;

    const Platform::TErrorDomain& domain_;
    TAnswered answered_;
    Platform::TDeadline deadline_;
    TConnection connection_;
};

} // namespace Vcl::Dbus
