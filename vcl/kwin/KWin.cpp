#include "KWin.h"

#include "../screen/Geometry.h"
#include "../screen/TimeLimits.h"
#include "../posix/ErrorDomain.h"
#include "../dbus/Dbus.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>

namespace Vcl::Wayland {

namespace {

// From the call until the last byte of the picture, as for every other wait on the screen.
constexpr int TimeLimitSeconds = static_cast<int>(Desktop::TimeLimits::KWin.count());

enum class TKWinError {
    NoLibrary = 1,
    NoSessionBus,
    NotOffered,
    NotAuthorized,
    Cancelled,
    NoSuchScreen,
    Failed,
    TimedOut,
    ConnectionLost,
    BadAnswer,
    ShortPicture,
};

// A failure's words (a D-Bus error's message, how much of the picture came) follow its
// code's text.
class TKWinCategory final : public Platform::TErrorDomain {
public:
    const char* name() const noexcept override { return "kwin"; }

protected:
    std::string Text(int code, const std::string& detail) const override
    {
        std::string text = BaseText(static_cast<TKWinError>(code));
        if (!detail.empty()) {
            text += ": " + detail;
        }
        return text;
    }

private:
    static std::string BaseText(TKWinError code)
    {
        switch (code) {
        case TKWinError::NoLibrary:
            return "The D-Bus library (libdbus-1.so.3) cannot be loaded";
        case TKWinError::NoSessionBus:
            return "No session bus can be reached";
        case TKWinError::NotOffered:
            return "KWin offers no screenshot interface";
        case TKWinError::NotAuthorized:
            return "KWin allows screenshots only to programs whose desktop entry grants them "
                   "org.kde.KWin.ScreenShot2";
        case TKWinError::Cancelled:
            return "KWin cancelled the screenshot";
        case TKWinError::NoSuchScreen:
            return "KWin has no screen of that name";
        case TKWinError::Failed:
            return "KWin could not take the screenshot";
        case TKWinError::TimedOut:
            return "KWin did not deliver the screenshot within " + std::to_string(TimeLimitSeconds) + " seconds";
        case TKWinError::ConnectionLost:
            return "The session bus closed the connection while KWin was taking the screenshot";
        case TKWinError::BadAnswer:
            return "KWin's screenshot cannot be read";
        case TKWinError::ShortPicture:
            return "KWin's screenshot ended early";
        }
        return "Unknown KWin error " + std::to_string(static_cast<int>(code));
    }
};

const TKWinCategory kwinCategory;

std::error_code Fail(TKWinError code, std::string detail = {})
{
    return Platform::ErrorWithDetail(static_cast<int>(code), kwinCategory, std::move(detail));
}

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return fd_; }
    void Reset()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::error_code Connect(TConnection& connection)
{
    const TDbus& d = Dbus();
    if (const std::string failure = ConnectSessionBus(connection); !failure.empty()) {
        return Fail(TKWinError::NoSessionBus, failure);
    }
    if (!d.CanSendType(connection.get(), DBUS_TYPE_UNIX_FD)) {
        return Fail(TKWinError::NotOffered, "the session bus passes no file descriptors");
    }
    return {};
}

bool AppendBooleanOption(DBusMessageIter* options, const char* key, dbus_bool_t value)
{
    const TDbus& d = Dbus();
    DBusMessageIter entry;
    DBusMessageIter variant;
    return d.IterOpenContainer(options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           d.IterAppendBasic(&entry, DBUS_TYPE_STRING, &key) &&
           d.IterOpenContainer(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant) &&
           d.IterAppendBasic(&variant, DBUS_TYPE_BOOLEAN, &value) && d.IterCloseContainer(&entry, &variant) &&
           d.IterCloseContainer(options, &entry);
}

std::error_code CallError(DBusMessage* reply)
{
    TDbusError error;
    Dbus().SetErrorFromMessage(&error, reply);
    const std::string name = error.Name();
    const auto endsWith = [&name](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    // KWin 6.3 without OpenGL has no screenshot effect and registers neither the name nor
    // the object.
    if (name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
        name == DBUS_ERROR_UNKNOWN_METHOD || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
        name == DBUS_ERROR_UNKNOWN_OBJECT) {
        return Fail(TKWinError::NotOffered, error.Message());
    }
    // KWin's own words add nothing to ours ("The process is not authorized ...").
    if (endsWith(".NoAuthorized") || name == DBUS_ERROR_ACCESS_DENIED) {
        return Fail(TKWinError::NotAuthorized);
    }
    if (endsWith(".Cancelled")) {
        return Fail(TKWinError::Cancelled);
    }
    if (endsWith(".InvalidScreen")) {
        return Fail(TKWinError::NoSuchScreen);
    }
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT) {
        return Fail(TKWinError::TimedOut);
    }
    return Fail(TKWinError::Failed, name + ": " + error.Message());
}

// The answer's a{sv}: its numbers (u, i, t, x and d entries) by key.
std::error_code ReadMetadata(DBusMessage* reply, std::map<std::string, long long>& numbers)
{
    const TDbus& d = Dbus();
    DBusMessageIter arguments;
    if (!d.IterInit(reply, &arguments) || d.IterGetArgType(&arguments) != DBUS_TYPE_ARRAY) {
        return Fail(TKWinError::BadAnswer, "its answer describes no picture");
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
        if (!d.IterNext(&entry) || d.IterGetArgType(&entry) != DBUS_TYPE_VARIANT) {
            continue;
        }
        d.IterRecurse(&entry, &value);
        DBusBasicValue basic{};
        switch (d.IterGetArgType(&value)) {
        case DBUS_TYPE_UINT32:
            d.IterGetBasic(&value, &basic);
            numbers[key] = basic.u32;
            break;
        case DBUS_TYPE_INT32:
            d.IterGetBasic(&value, &basic);
            numbers[key] = basic.i32;
            break;
        case DBUS_TYPE_UINT64:
            d.IterGetBasic(&value, &basic);
            numbers[key] = static_cast<long long>(std::min<dbus_uint64_t>(basic.u64, LLONG_MAX));
            break;
        case DBUS_TYPE_INT64:
            d.IterGetBasic(&value, &basic);
            numbers[key] = basic.i64;
            break;
        default:
            break;
        }
    }
    return {};
}

// Reads what the pipe holds into `pixels` until KWin closes its end.
std::error_code ReadPipe(int fd, TClock::time_point deadline, std::vector<uint8_t>& pixels, size_t expected)
{
    pixels.resize(expected);
    size_t filled = 0;
    for (;;) {
        if (filled == pixels.size()) {
            // More than the answer announced: kept, to be told apart from a short picture.
            pixels.resize(pixels.size() + 65536);
        }
        const ssize_t count = read(fd, pixels.data() + filled, pixels.size() - filled);
        if (count > 0) {
            filled += static_cast<size_t>(count);
            continue;
        }
        if (count == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            return Fail(TKWinError::ShortPicture, std::strerror(errno));
        }
        pollfd ready{fd, POLLIN, 0};
        const int left = MillisecondsLeft(deadline);
        if (left == 0 || (poll(&ready, 1, left) == 0 && MillisecondsLeft(deadline) == 0)) {
            return Fail(TKWinError::TimedOut, std::to_string(filled) + " of " + std::to_string(expected) + " bytes came");
        }
    }
    pixels.resize(filled);
    if (filled < expected) {
        return Fail(TKWinError::ShortPicture,
                    std::to_string(filled) + " of " + std::to_string(expected) + " bytes came");
    }
    return {};
}

} // namespace

std::error_code CaptureThroughKWin(const std::string& screen, TKWinPicture& picture, std::vector<uint8_t>& pixels)
{
    const TDbus& d = Dbus();
    if (!d.Failure.empty()) {
        return Fail(TKWinError::NoLibrary, d.Failure);
    }
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(TimeLimitSeconds);
    TConnection connection;
    if (std::error_code error = Connect(connection)) {
        return error;
    }

    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return Fail(TKWinError::Failed, std::string("no pipe: ") + std::strerror(errno));
    }
    const TFd readEnd(ends[0]);
    TFd writeEnd(ends[1]);

    dbus_uint32_t serial = 0;
    {
        const TMessage call(
            d.NewMethodCall("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen"));
        if (call == nullptr) {
            return Fail(TKWinError::Failed, "out of memory");
        }
        const char* name = screen.c_str();
        const int writeFd = writeEnd.Get();
        DBusMessageIter arguments;
        DBusMessageIter options;
        d.IterInitAppend(call.get(), &arguments);
        if (!d.IterAppendBasic(&arguments, DBUS_TYPE_STRING, &name) ||
            !d.IterOpenContainer(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options) ||
            !AppendBooleanOption(&options, "native-resolution", TRUE) || !d.IterCloseContainer(&arguments, &options) ||
            !d.IterAppendBasic(&arguments, DBUS_TYPE_UNIX_FD, &writeFd) || !d.Send(connection.get(), call.get(), &serial)) {
            return Fail(TKWinError::Failed, "out of memory");
        }
        d.Flush(connection.get());
    }
    // The message held a copy of the write end, gone with it; KWin's copy is the only one
    // left, so the pipe ends when KWin has written the picture.
    writeEnd.Reset();

    TMessage reply;
    const auto isReply = [&d, serial](DBusMessage* message) {
        const int type = d.GetType(message);
        return (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
               d.GetReplySerial(message) == serial;
    };
    switch (AwaitMessage(connection.get(), deadline, isReply, reply)) {
    case TAwaited::Came:
        break;
    case TAwaited::TimedOut:
        return Fail(TKWinError::TimedOut);
    case TAwaited::ConnectionLost:
        return Fail(TKWinError::ConnectionLost);
    }
    if (d.GetType(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        return CallError(reply.get());
    }
    std::map<std::string, long long> numbers;
    if (std::error_code error = ReadMetadata(reply.get(), numbers)) {
        return error;
    }
    const std::string wrong = ParseKWinMetadata(numbers, picture);
    if (!wrong.empty()) {
        return Fail(TKWinError::BadAnswer, wrong);
    }
    return ReadPipe(readEnd.Get(), deadline, pixels, KWinPictureBytes(picture));
}

namespace {

class TKWinReader final : public Desktop::TScreenReader {
public:
    TKWinReader(const TKWinPicture& picture, std::vector<uint8_t> pixels) : picture_(picture), pixels_(std::move(pixels))
    {
    }

    int Width() override { return picture_.Width; }
    int Height() override { return picture_.Height; }
    std::optional<TPixelFormat> Format() override { return TPixelFormat::pf32bit; }
    std::unique_ptr<Desktop::TSharedPixels> SharePixels(size_t) override { return nullptr; }

    std::error_code Read(const Desktop::TPixelTarget& target) override
    {
        if (target.Format != TPixelFormat::pf32bit) {
            return Fail(TKWinError::BadAnswer, "the bitmap is not of 32 bits");
        }
        // The part of the rectangle on the picture; the rest of the target stays as it is.
        const Desktop::TArea on = Desktop::ClipToSource({target.X, target.Y, target.Width, target.Height},
                                                        picture_.Width, picture_.Height);
        if (on.Width > 0 && on.Height > 0) {
            uint8_t* out = target.Row(on.Y - target.Y) + static_cast<ptrdiff_t>(on.X - target.X) * 4;
            KWinPixelsToBitmap(picture_, pixels_.data(), on.X, on.Y, on.Width, on.Height, out, target.Stride);
        }
        return {};
    }

private:
    TKWinPicture picture_;
    std::vector<uint8_t> pixels_;
};

} // namespace

std::unique_ptr<Desktop::TScreenReader> CreateKWinReader(const std::string& screen, std::error_code& error)
{
    TKWinPicture picture;
    std::vector<uint8_t> pixels;
    error = CaptureThroughKWin(screen, picture, pixels);
    if (error) {
        return nullptr;
    }
    return std::make_unique<TKWinReader>(picture, std::move(pixels));
}

bool KWinDeclined(const std::error_code& error)
{
    if (error.category() != kwinCategory) {
        return false;
    }
    const auto code = static_cast<TKWinError>(Platform::DomainValue(error));
    return code == TKWinError::NotOffered || code == TKWinError::NotAuthorized || code == TKWinError::NoLibrary ||
           code == TKWinError::NoSessionBus;
}

} // namespace Vcl::Wayland
