/*
 * Builds method calls for a D-Bus service, sends them over one private session-bus connection and
 * turns what goes wrong into an error code of the reader's domain. Connect comes first, since the
 * other requests use the connection it opens. A TMethodCall carries a failed write along until
 * Call or Send asks for its message. Call waits inside libdbus-1, while AwaitReply and Await pop
 * messages off the connection until the wanted one comes. Error answers from both ways meet in
 * CallError, and both measure their waits against the same deadline.
 */
#include "Client.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

namespace Vcl::Dbus {

namespace {

// Writes one dictionary entry: the key, then a variant around the value. The containers nest, so
// they are closed in reverse order, variant before entry. The && chain stops at the first write
// that fails, and the caller then gives up the whole message.
bool AppendOption(DBusMessageIter* options, const TOption& option)
{
    const TDbus& d = Dbus();
    const char* text = nullptr;
    dbus_bool_t flag = FALSE;
    int type = DBUS_TYPE_STRING;
    const void* value = &text;
    if (const auto* string = std::get_if<const char*>(&option.Value)) {
        text = *string;
    } else {
        type = DBUS_TYPE_BOOLEAN;
        // libdbus-1 reads a boolean through a pointer to its four-byte dbus_bool_t, so a C++ bool
        // cannot be handed over directly.
        flag = std::get<bool>(option.Value) ? TRUE : FALSE;
        value = &flag;
    }
    // A variant declares the type of its content as a signature string: "s" for text, "b" for a
    // boolean.
    const char signature[] = {static_cast<char>(type), '\0'};
    DBusMessageIter entry;
    DBusMessageIter variant;
    return d.IterOpenContainer(options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           d.IterAppendBasic(&entry, DBUS_TYPE_STRING, &option.Key) &&
           d.IterOpenContainer(&entry, DBUS_TYPE_VARIANT, signature, &variant) &&
           d.IterAppendBasic(&variant, type, value) && d.IterCloseContainer(&entry, &variant) &&
           d.IterCloseContainer(options, &entry);
}

// The number a variant holds, if it holds an integer or a boolean (1 for true).
bool ReadNumber(DBusMessageIter* value, long long& number)
{
    const TDbus& d = Dbus();
    // A union: IterGetBasic fills as many bytes as the type needs, so each case reads the member
    // that matches the type it tested.
    DBusBasicValue basic{};
    switch (d.IterGetArgType(value)) {
    case DBUS_TYPE_UINT32:
        d.IterGetBasic(value, &basic);
        number = basic.u32;
        return true;
    case DBUS_TYPE_INT32:
        d.IterGetBasic(value, &basic);
        number = basic.i32;
        return true;
    case DBUS_TYPE_UINT64:
        d.IterGetBasic(value, &basic);
        // Values above the signed range are capped instead of turning negative: 2^63 becomes
        // 9223372036854775807.
        number = static_cast<long long>(std::min<dbus_uint64_t>(basic.u64, LLONG_MAX));
        return true;
    case DBUS_TYPE_INT64:
        d.IterGetBasic(value, &basic);
        number = basic.i64;
        return true;
    case DBUS_TYPE_BOOLEAN:
        d.IterGetBasic(value, &basic);
        number = basic.bool_val != FALSE ? 1 : 0;
        return true;
    default:
        return false;
    }
}

} // namespace

// Calls through the library's table at once, so libdbus-1 must have loaded, which Connect checks.
// If no message can be made, written_ stays false, the argument writers do nothing and Message()
// gives null.
TMethodCall::TMethodCall(const char* service, const char* path, const char* interface, const char* method)
    : message_(Dbus().NewMethodCall(service, path, interface, method))
{
    if (message_ != nullptr) {
        Dbus().IterInitAppend(message_.get(), &arguments_);
        written_ = true;
    }
}

TMethodCall& TMethodCall::String(const char* value)
{
    // Once a write has failed, written_ stays false and the later writes are skipped. libdbus-1
    // takes the address of the value, for a string the address of the pointer to it.
    written_ = written_ && Dbus().IterAppendBasic(&arguments_, DBUS_TYPE_STRING, &value);
    return *this;
}

TMethodCall& TMethodCall::Uint32(dbus_uint32_t value)
{
    written_ = written_ && Dbus().IterAppendBasic(&arguments_, DBUS_TYPE_UINT32, &value);
    return *this;
}

TMethodCall& TMethodCall::Options(std::initializer_list<TOption> options)
{
    const TDbus& d = Dbus();
    DBusMessageIter array;
    // The array's element type is declared up front, so that an empty list of options still makes
    // a valid a{sv}.
    written_ = written_ && d.IterOpenContainer(&arguments_, DBUS_TYPE_ARRAY, "{sv}", &array);
    for (const TOption& option : options) {
        written_ = written_ && AppendOption(&array, option);
    }
    // Skipped after a failure, when the array may never have been opened; Message() then withholds
    // the half-written message.
    written_ = written_ && d.IterCloseContainer(&arguments_, &array);
    return *this;
}

TMethodCall& TMethodCall::UnixFd(int fd)
{
    written_ = written_ && Dbus().IterAppendBasic(&arguments_, DBUS_TYPE_UNIX_FD, &fd);
    return *this;
}

Platform::TErrorTable ServiceDomain(std::string name, TServiceTexts texts, std::vector<Platform::TErrorText> own,
                                    std::string unknown)
{
    std::vector<Platform::TErrorText> all = {
        {.Value = NoLibrary,
         .Bare = "The D-Bus library (libdbus-1.so.3) cannot be loaded",
         .Clause = "the D-Bus library (libdbus-1.so.3) cannot be loaded"},
        {.Value = NoSessionBus, .Bare = "No session bus can be reached", .Clause = "no session bus can be reached"},
        {.Value = NotOffered, .Bare = std::move(texts.NotOffered), .Clause = std::move(texts.NotOfferedClause)},
        {TimedOut, std::move(texts.TimedOut)},
        {ConnectionLost, std::move(texts.ConnectionLost)},
        {Failed, std::move(texts.Failed)},
    };
    // The reader's own texts follow the shared ones; both vectors belong to this function, so the
    // strings are moved.
    all.insert(all.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return Platform::TErrorTable(std::move(name), std::move(all), ": {}", std::move(unknown));
}

bool ServiceMissing(int value)
{
    return value == NoLibrary || value == NoSessionBus || value == NotOffered;
}

bool ReadOptions(DBusMessageIter* argument, TOptions& options)
{
    const TDbus& d = Dbus();
    if (d.IterGetArgType(argument) != DBUS_TYPE_ARRAY) {
        return false;
    }
    DBusMessageIter entries;
    // The type past the last entry is not a dictionary entry, which ends the loop. An empty array
    // therefore gives true and adds nothing.
    for (d.IterRecurse(argument, &entries); d.IterGetArgType(&entries) == DBUS_TYPE_DICT_ENTRY; d.IterNext(&entries)) {
        DBusMessageIter entry;
        DBusMessageIter value;
        const char* key = nullptr;
        d.IterRecurse(&entries, &entry);
        if (d.IterGetArgType(&entry) != DBUS_TYPE_STRING) {
            continue;
        }
        d.IterGetBasic(&entry, &key);
        if (!d.IterNext(&entry) || d.IterGetArgType(&entry) != DBUS_TYPE_VARIANT) {
            continue;
        }
        d.IterRecurse(&entry, &value);
        long long number = 0;
        if (d.IterGetArgType(&value) == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            d.IterGetBasic(&value, &text);
            // The key and text point into the message, so the maps keep copies that outlive it;
            // emplace leaves a key that is already there unchanged.
            options.Strings.emplace(key, text);
        } else if (ReadNumber(&value, number)) {
            options.Numbers.emplace(key, number);
        }
    }
    return true;
}

std::error_code TClient::Fail(TCallError value, std::string words) const
{
    return Platform::ErrorWithDetail(value, domain_, std::move(words));
}

std::error_code TClient::Connect()
{
    const TDbus& d = Dbus();
    // This must come before the TDbusError below, whose constructor already calls through the
    // table: after a failed load those pointers may be null.
    if (!d.Failure.empty()) {
        return Fail(NoLibrary, d.Failure);
    }
    const std::string address = SessionBusAddress();
    if (address.empty()) {
        return Fail(NoSessionBus, "DBUS_SESSION_BUS_ADDRESS is not set and XDG_RUNTIME_DIR holds no bus");
    }
    TDbusError error;
    connection_.reset(d.OpenPrivate(address.c_str(), &error));
    // A connection opened by address is not yet known to the bus. Registering gives it its unique
    // name, without which the bus accepts no other calls from it.
    if (connection_ == nullptr || !d.Register(connection_.get(), &error)) {
        return Fail(NoSessionBus, error.Message());
    }
    return {};
}

std::error_code TClient::AddMatch(const std::string& rule)
{
    TDbusError error;
    // With an error to fill in, libdbus-1 waits for the bus's answer, so a refused rule is known
    // here. TDbusError overloads & to hand out the DBusError inside it, whose name stays empty on
    // success.
    Dbus().AddMatch(connection_.get(), rule.c_str(), &error);
    return error.Name().empty() ? std::error_code() : Fail(Failed, error.Message());
}

std::error_code TClient::NameOwner(const char* name, std::string& owner)
{
    const TDbus& d = Dbus();
    // Asks the bus itself, not the service. A name without an owner comes back through CallError
    // as NotOffered, the one failure that leads to a start below.
    const auto getNameOwner = [this, name](TMessage& reply) {
        TMethodCall call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
        call.String(name);
        return Call(call, reply);
    };
    TMessage reply;
    std::error_code error = getNameOwner(reply);
    if (error && Platform::DomainValue(error) == NotOffered) {
        // Nobody owns it yet: started where the bus knows how (where it does not, its words
        // are those a call to the service would have met), then asked again.
        TMethodCall start(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "StartServiceByName");
        // The protocol's flags argument, for which no flags are defined.
        start.String(name).Uint32(0);
        if ((error = Call(start, reply))) {
            return error;
        }
        error = getNameOwner(reply);
    }
    if (error) {
        return error;
    }
    DBusMessageIter argument;
    if (!d.IterInit(reply.get(), &argument) || d.IterGetArgType(&argument) != DBUS_TYPE_STRING) {
        return Fail(Failed, std::string("the bus names no owner of ") + name);
    }
    const char* unique = nullptr;
    d.IterGetBasic(&argument, &unique);
    // The text belongs to the reply, so it is copied before the reply is released on return.
    owner = unique;
    return {};
}

// Sorts an error by its D-Bus name: nobody there to answer, no answer in time, or anything else,
// which goes to the reader's own function. Error answers and failures libdbus-1 reports itself
// both pass through here.
std::error_code TClient::CallError(const TDbusError& error) const
{
    const std::string name = error.Name();
    if (name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
        name == DBUS_ERROR_UNKNOWN_METHOD || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
        name == DBUS_ERROR_UNKNOWN_OBJECT) {
        return Fail(NotOffered, error.Message());
    }
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT) {
        return Fail(TimedOut);
    }
    return answered_(name, error.Message());
}

std::error_code TClient::Call(const TMethodCall& call, TMessage& reply)
{
    if (call.Message() == nullptr) {
        return Fail(Failed, "out of memory");
    }
    TDbusError error;
    // The timeout is at least 1 ms, so a call made after the deadline is still sent and then fails
    // quickly unless the answer is immediate. An error answer leaves the reply null and fills in
    // the error.
    reply.reset(Dbus().SendWithReplyAndBlock(connection_.get(), call.Message(),
                                             std::max(deadline_.MillisecondsLeft(), 1), &error));
    return reply == nullptr ? CallError(error) : std::error_code();
}

std::error_code TClient::Send(const TMethodCall& call, dbus_uint32_t& serial)
{
    const TDbus& d = Dbus();
    if (call.Message() == nullptr || !d.Send(connection_.get(), call.Message(), &serial)) {
        return Fail(Failed, "out of memory");
    }
    // Sending only queues the message; this blocks until the queue has been written out.
    d.Flush(connection_.get());
    return {};
}

std::error_code TClient::AwaitReply(dbus_uint32_t serial, TMessage& reply)
{
    const TDbus& d = Dbus();
    // An answer names the serial of its call. While waiting for serial 7, a signal or the answer
    // to serial 6 is dropped, and a return or error for 7 is taken. A signal the reader still
    // needs must therefore not be left to a later Await.
    const auto isReply = [&d, serial](DBusMessage* message) {
        const int type = d.GetType(message);
        return (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
               d.GetReplySerial(message) == serial;
    };
    if (std::error_code error = Await(isReply, reply)) {
        return error;
    }
    if (d.GetType(reply.get()) != DBUS_MESSAGE_TYPE_ERROR) {
        return {};
    }
    TDbusError error;
    // Turns the error message into the form Call gets from libdbus-1, so that both are sorted by
    // the same rules.
    d.SetErrorFromMessage(&error, reply.get());
    return CallError(error);
}

std::error_code TClient::Await(const std::function<bool(DBusMessage*)>& wanted, TMessage& message)
{
    const TDbus& d = Dbus();
    for (;;) {
        // The queue is emptied before the clock is looked at, so a message that has already been
        // read in counts even when the deadline has passed. TMessage releases those that are not
        // wanted.
        while (DBusMessage* popped = d.PopMessage(connection_.get())) {
            TMessage next(popped);
            if (wanted(popped)) {
                message = std::move(next);
                return {};
            }
        }
        const int left = deadline_.MillisecondsLeft();
        if (left == 0) {
            return Fail(TimedOut);
        }
        // Waits for traffic for at most the time left. True means only that the connection is
        // still open, not that a message came, so the loop looks at the queue and the clock again.
        if (!d.ReadWrite(connection_.get(), left)) {
            return Fail(ConnectionLost);
        }
    }
}

} // namespace Vcl::Dbus
