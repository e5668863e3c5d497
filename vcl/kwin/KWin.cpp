/*
 * Takes one picture of a named output over the session bus and serves it afterwards as a screen
 * reader. CaptureThroughKWin sends the call with the write end of a pipe, waits for the answer
 * that describes the picture, and only then reads the pixels, since the description sets how many
 * bytes to accept. One deadline spans these steps. Failures of the bus, of the answer and of the
 * pipe become codes of one error category, which KWinDeclined examines. TKWinReader keeps the
 * captured pixels and copies parts of them into bitmaps without asking KWin again.
 */
#include "KWin.h"

#include "../screen/Geometry.h"
#include "../screen/TimeLimits.h"
#include "../posix/ErrorDomain.h"
#include "../posix/Deadline.h"
#include "../dbus/Client.h"
#include "KWinPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Vcl::KWin {

namespace {

// From the call until the last byte of the picture, as for every other wait on the screen.
constexpr int TimeLimitSeconds = static_cast<int>(Desktop::TimeLimits::KWin.count());

// Numbered from Dbus::FirstServiceError, so these codes share the category kwinDomain with the
// bus's own, such as Dbus::TimedOut, and go through the same Fail. A new code needs its text in
// the table below.
enum TKWinError : int {
    NotAuthorized = Dbus::FirstServiceError,
    Cancelled,
    NoSuchScreen,
    BadAnswer,
    ShortPicture,
    LongPicture,
    OutOfResources,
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
        {LongPicture, "KWin's screenshot went on past the picture it described"},
        // The library's own words for memory it cannot get.
        {OutOfResources, "Out of system resources"},
    },
    "Unknown KWin error {}");

std::error_code Fail(int value, std::string detail = {})
{
    return Platform::ErrorWithDetail(value, kwinDomain, std::move(detail));
}

// KWin's own errors beside those of the bus.
std::error_code Answered(const std::string& name, const std::string& words)
{
    // Matches the last part of an error's name, whatever prefix stands before it. The length is
    // checked first because the subtraction would wrap for a name shorter than the tail:
    // "Foo.Cancelled" has 13 characters and the tail 10, so the comparison starts at 3.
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

// Owns one descriptor and closes it once: Reset leaves -1 behind, so the destructor does nothing
// after an early Reset. Copying is deleted, as two owners would close the same number twice, the
// second time perhaps a descriptor opened since.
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

// The total is that of full rows, though ReadKWinPipe accepts a last row without its padding: for
// 3x2 pixels in rows of 16 bytes, 28 bytes pass as whole, and 27 are reported as "27 of 32 bytes
// came".
std::string BytesCame(const TPipeResult& read, const TKWinPicture& picture)
{
    return std::to_string(read.Came) + " of " + std::to_string(KWinPipeBytes(picture)) + " bytes came";
}

// Reads the picture KWin writes into the pipe until KWin closes its end.
std::error_code ReadPipe(int fd, const Platform::TDeadline& deadline, const TKWinPicture& picture,
                         std::vector<uint8_t>& pixels)
{
    const TPipeResult read = ReadKWinPipe(fd, deadline, picture, pixels);
    switch (read.End) {
    case TPipeEnd::Whole:
        return {};
    case TPipeEnd::Short:
        return Fail(ShortPicture, BytesCame(read, picture));
    case TPipeEnd::TooLong:
        return Fail(LongPicture, "more than the " + std::to_string(KWinPipeBytes(picture)) + " bytes of " +
                                     std::to_string(picture.Width) + "x" + std::to_string(picture.Height) +
                                     " pixels in rows of " + std::to_string(picture.Stride) + " bytes came");
    case TPipeEnd::TimedOut:
        return Fail(Dbus::TimedOut, BytesCame(read, picture));
    case TPipeEnd::OutOfMemory:
        return Fail(OutOfResources, "KWin's screenshot of " + std::to_string(picture.Width) + "x" +
                                        std::to_string(picture.Height) + " pixels takes " +
                                        std::to_string(KWinPipeBytes(picture)) + " bytes");
    case TPipeEnd::Failed:
        break;
    }
    return Fail(ShortPicture, std::strerror(read.Error));
}

} // namespace

std::string ReadKWinAnswer(DBusMessage* reply, TKWinPicture& picture)
{
    Dbus::TOptions metadata;
    DBusMessageIter arguments;
    if (!Dbus::Dbus().IterInit(reply, &arguments) || !Dbus::ReadOptions(&arguments, metadata)) {
        return "its answer describes no picture";
    }
    return ParseKWinMetadata(metadata.Numbers, picture);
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
    // Non-blocking, so that an empty pipe gives EAGAIN and ReadKWinPipe can wait under the
    // deadline instead of hanging in read; close-on-exec keeps a program started meanwhile from
    // inheriting the write end and holding the pipe open.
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
    // Must come before the pixels: picture gives ReadKWinPipe its limit and the size that counts
    // as whole.
    const std::string wrong = ReadKWinAnswer(reply.get(), picture);
    if (!wrong.empty()) {
        return Fail(BadAnswer, wrong);
    }
    return ReadPipe(readEnd.Get(), deadline, picture, pixels);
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
    // Null makes TDesktopBitmap allocate its own memory, into which Read then copies.
    std::unique_ptr<Desktop::TSharedPixels> SharePixels(size_t) override { return nullptr; }

    std::error_code Read(const Desktop::TPixelTarget& target) override
    {
        // KWinPixelsToBitmap writes four bytes a pixel, which would run past the rows of a
        // narrower format.
        if (target.Format != TPixelFormat::pf32bit) {
            return Fail(BadAnswer, "the bitmap is not of 32 bits");
        }
        // The part of the rectangle on the picture; the rest of the target stays as it is.
        const Desktop::TArea on = Desktop::ClipToSource({target.X, target.Y, target.Width, target.Height},
                                                        picture_.Width, picture_.Height);
        if (on.Width > 0 && on.Height > 0) {
            // Skips the target's pixels left of and above the picture: with target.X at -2 the
            // clipped part starts at 0, so writing starts 2 pixels, or 8 bytes, into the row.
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
    // Codes are compared only within this category, since the same number means something else in
    // another; an empty error_code belongs to the system category and gives false here.
    if (error.category() != kwinDomain) {
        return false;
    }
    const int code = Platform::DomainValue(error);
    return Dbus::ServiceMissing(code) || code == NotAuthorized;
}

} // namespace Vcl::KWin
