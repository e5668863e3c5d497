#include "KWin.h"
#include "KWinPipe.h"

#include "../screen/Geometry.h"
#include "../screen/TimeLimits.h"
#include "../posix/ErrorDomain.h"
#include "../posix/Deadline.h"
#include "../dbus/Client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Vcl::KWin {

namespace {

// From the call until the last byte of the picture, as for every other wait on the screen.
constexpr int TimeLimitSeconds = static_cast<int>(Desktop::TimeLimits::KWin.count());

enum TKWinError : int {
    NotAuthorized = Dbus::FirstServiceError,
    Cancelled,
    NoSuchScreen,
    BadAnswer,
    ShortPicture,
};

// A failure's words (a D-Bus error's message, how much of the picture came) follow its
// code's text. KWin 6.3 without OpenGL has no screenshot effect and registers neither the
// name nor the object: not offered.
const Platform::TErrorTable kwinDomain = Dbus::ServiceDomain(
    "kwin",
    {.NotOffered = "KWin offers no screenshot interface",
     .TimedOut = "KWin did not deliver the screenshot within " + std::to_string(TimeLimitSeconds) + " seconds",
     .ConnectionLost = "The session bus closed the connection while KWin was taking the screenshot",
     .Failed = "KWin could not take the screenshot"},
    {
        {NotAuthorized, "KWin allows screenshots only to programs whose desktop entry grants them "
                        "org.kde.KWin.ScreenShot2"},
        {Cancelled, "KWin cancelled the screenshot"},
        {NoSuchScreen, "KWin has no screen of that name"},
        {BadAnswer, "KWin's screenshot cannot be read"},
        {ShortPicture, "KWin's screenshot ended early"},
    },
    "Unknown KWin error {}");

std::error_code Fail(int value, std::string detail = {})
{
    return Platform::ErrorWithDetail(value, kwinDomain, std::move(detail));
}

// KWin's own errors beside those of the bus.
std::error_code Answered(const std::string& name, const std::string& words)
{
    const auto endsWith = [&name](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    // KWin's own words add nothing to ours ("The process is not authorized ...").
    if (endsWith(".NoAuthorized") || name == DBUS_ERROR_ACCESS_DENIED) {
        return Fail(NotAuthorized);
    }
    if (endsWith(".Cancelled")) {
        return Fail(Cancelled);
    }
    if (endsWith(".InvalidScreen")) {
        return Fail(NoSuchScreen);
    }
    return Fail(Dbus::Failed, name + ": " + words);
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

} // namespace

std::error_code ReadPipe(int fd, const Platform::TDeadline& deadline, std::vector<uint8_t>& pixels, size_t expected)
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
            return Fail(ShortPicture, std::strerror(errno));
        }
        switch (Platform::WaitForInput(fd, deadline)) {
        case Platform::TWaitResult::Ready:
            break;
        case Platform::TWaitResult::TimedOut:
            return Fail(Dbus::TimedOut, std::to_string(filled) + " of " + std::to_string(expected) + " bytes came");
        case Platform::TWaitResult::Failed:
            return Fail(ShortPicture, std::strerror(errno));
        }
    }
    pixels.resize(filled);
    if (filled < expected) {
        return Fail(ShortPicture,
                    std::to_string(filled) + " of " + std::to_string(expected) + " bytes came");
    }
    return {};
}

std::error_code CaptureThroughKWin(const std::string& screen, TKWinPicture& picture, std::vector<uint8_t>& pixels)
{
    const Platform::TDeadline deadline(Desktop::TimeLimits::KWin);
    Dbus::TClient client(kwinDomain, Answered, deadline);
    if (std::error_code error = client.Connect()) {
        return error;
    }
    if (!Dbus::Dbus().CanSendType(client.Connection(), DBUS_TYPE_UNIX_FD)) {
        return Fail(Dbus::NotOffered, "the session bus passes no file descriptors");
    }

    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return Fail(Dbus::Failed, std::string("no pipe: ") + std::strerror(errno));
    }
    const TFd readEnd(ends[0]);
    TFd writeEnd(ends[1]);

    dbus_uint32_t serial = 0;
    {
        Dbus::TMethodCall call("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                               "CaptureScreen");
        call.String(screen.c_str()).Options({{"native-resolution", true}}).UnixFd(writeEnd.Get());
        if (std::error_code error = client.Send(call, serial)) {
            return error;
        }
    }
    // The message held a copy of the write end, gone with it; KWin's copy is the only one
    // left, so the pipe ends when KWin has written the picture.
    writeEnd.Reset();

    Dbus::TMessage reply;
    if (std::error_code error = client.AwaitReply(serial, reply)) {
        return error;
    }
    // The answer's a{sv}: the picture's description.
    Dbus::TOptions metadata;
    DBusMessageIter arguments;
    if (!Dbus::Dbus().IterInit(reply.get(), &arguments) || !Dbus::ReadOptions(&arguments, metadata)) {
        return Fail(BadAnswer, "its answer describes no picture");
    }
    const std::map<std::string, long long>& numbers = metadata.Numbers;
    const std::string wrong = ParseKWinMetadata(numbers, picture);
    if (!wrong.empty()) {
        return Fail(BadAnswer, wrong);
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
            return Fail(BadAnswer, "the bitmap is not of 32 bits");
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
    if (error.category() != kwinDomain) {
        return false;
    }
    const int code = Platform::DomainValue(error);
    return Dbus::ServiceMissing(code) || code == NotAuthorized;
}

} // namespace Vcl::KWin
