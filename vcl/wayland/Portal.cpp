/*
 * Gets a picture of the desktop from the screenshot portal on the session bus and copies one
 * rectangle of it into the caller's 32-bit pixels. ReadThroughPortal runs TakeScreenshot, which
 * connects, subscribes to the answer, calls the portal and waits for its signal, and then
 * ReadPicture, which decodes the PNG the signal named. The call and the wait share one deadline.
 * Failures go through Fail, which returns a code and leaves a detail in a thread-local for the
 * error category's message. A picture file, once named, is unlinked on the way out, whether
 * reading it worked or not.
 */
#include "Portal.h"

#include "Dbus.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vcl::Wayland {

namespace {

// From the call until the portal's answer, D-Bus activation of the portal included.
constexpr int TimeLimitSeconds = 30;

// Counted from 1, because a std::error_code of value 0 means success.
enum class TPortalError {
    NoLibrary = 1,
    NoSessionBus,
    NoPortal,
    PortalFailed,
    ConnectionLost,
    UserCancelled,
    DesktopRefused,
    TimedOut,
    NoPictureFile,
    UnreadablePicture,
    OutsidePicture,
};

// What the last failure of this thread adds to its code's text (a D-Bus error's message,
// the file's name, the picture's size).
struct TDetail {
    // The code the text belongs to: message() adds the text only to that one.
    int Code = 0;
    std::string Text;
};
// An error_code carries just a number and a category, so the detail waits here. The message has to
// be asked for on the thread that failed, before its next failure replaces the detail.
thread_local TDetail lastDetail;

class TPortalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "portal"; }

    // With the detail "x", NoSessionBus reads "No session bus can be reached: x"; a code other
    // than the last one gets its plain sentence.
    std::string message(int code) const override
    {
        std::string text = BaseText(static_cast<TPortalError>(code));
        if (lastDetail.Code == code && !lastDetail.Text.empty()) {
            text += ": " + lastDetail.Text;
        }
        return text;
    }

private:
    static std::string BaseText(TPortalError code)
    {
        switch (code) {
        case TPortalError::NoLibrary:
            return "The D-Bus library (libdbus-1.so.3) cannot be loaded";
        case TPortalError::NoSessionBus:
            return "No session bus can be reached";
        case TPortalError::NoPortal:
            return "No screenshot portal answers on the session bus";
        case TPortalError::PortalFailed:
            return "The screenshot portal failed";
        case TPortalError::ConnectionLost:
            return "The session bus closed the connection while the screenshot portal was working";
        case TPortalError::UserCancelled:
            return "The screenshot was refused by the user";
        case TPortalError::DesktopRefused:
            return "The desktop refused the screenshot";
        case TPortalError::TimedOut:
            return "The screenshot portal gave no answer within " + std::to_string(TimeLimitSeconds) + " seconds";
        case TPortalError::NoPictureFile:
            return "The screenshot portal named no picture file";
        case TPortalError::UnreadablePicture:
            return "The screenshot portal's picture cannot be read";
        case TPortalError::OutsidePicture:
            return "The screen area does not lie within the screenshot portal's picture";
        }
        return "Unknown screenshot portal error " + std::to_string(static_cast<int>(code));
    }
};

// Categories are compared by address, so PortalMissing and PortalCancelled depend on this being
// the one instance.
const TPortalCategory portalCategory;

std::error_code Fail(TPortalError code, std::string detail = {})
{
    // Replaced even when the detail is empty, so that the text of an earlier failure with the same
    // code does not stick to this one.
    lastDetail = TDetail{static_cast<int>(code), std::move(detail)};
    return std::error_code(static_cast<int>(code), portalCategory);
}

using TClock = std::chrono::steady_clock;

// Never negative, and rounded down: with less than a millisecond left the answer is already 0,
// which AwaitResponse takes for the end.
int MillisecondsLeft(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::error_code Connect(TConnection& connection)
{
    const TDbus& d = Dbus();
    const std::string address = SessionBusAddress();
    if (address.empty()) {
        return Fail(TPortalError::NoSessionBus, "DBUS_SESSION_BUS_ADDRESS is not set and XDG_RUNTIME_DIR holds no bus");
    }
    TDbusError error;
    // A private connection is shared with no other user of libdbus in the process, so the messages
    // AwaitResponse pops and drops are nobody else's.
    connection.reset(d.OpenPrivate(address.c_str(), &error));
    if (connection == nullptr) {
        return Fail(TPortalError::NoSessionBus, error.Message());
    }
    // A connection opened by address has not yet greeted the bus. Registering does so and yields
    // the unique name that RequestPath needs.
    if (!d.Register(connection.get(), &error)) {
        return Fail(TPortalError::NoSessionBus, error.Message());
    }
    return {};
}

// The request object the portal makes for a call, which it derives from the caller's
// unique name and the handle token: known before the call, so that the answer, which may
// come at once, cannot pass before anyone listens.
std::string RequestPath(const char* uniqueName, const std::string& token)
{
    // The unique name ":1.42" with the token "t7_1" gives the path ending in "/request/1_42/t7_1":
    // the colon is dropped, and dots, which an object path may not hold, become underscores.
    std::string sender = uniqueName[0] == ':' ? uniqueName + 1 : uniqueName;
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

std::error_code Listen(DBusConnection* connection, const std::string& path)
{
    const std::string rule = "type='signal',sender='org.freedesktop.portal.Desktop',"
                             "interface='org.freedesktop.portal.Request',member='Response',path='" +
                             path + "'";
    TDbusError error;
    // Given an error to fill, libdbus waits here for the bus to confirm the rule, so the
    // subscription stands before the call is sent. The function returns nothing; only the error's
    // name tells of a failure.
    Dbus().AddMatch(connection, rule.c_str(), &error);
    if (error.Name().empty()) {
        return {};
    }
    return Fail(TPortalError::PortalFailed, error.Message());
}

// Appends one {sv} entry. `value` points at the value, so for a string it is the address of a char
// pointer. Containers close innermost first, and the chain stops at the first failure, after which
// the caller gives up the whole message.
bool AppendOption(DBusMessageIter* options, const char* key, int type, const void* value)
{
    const TDbus& d = Dbus();
    // A basic type's code is its own signature: DBUS_TYPE_BOOLEAN, 'b', becomes "b".
    const char signature[] = {static_cast<char>(type), '\0'};
    DBusMessageIter entry;
    DBusMessageIter variant;
    return d.IterOpenContainer(options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           d.IterAppendBasic(&entry, DBUS_TYPE_STRING, &key) &&
           d.IterOpenContainer(&entry, DBUS_TYPE_VARIANT, signature, &variant) &&
           d.IterAppendBasic(&variant, type, value) && d.IterCloseContainer(&entry, &variant) &&
           d.IterCloseContainer(options, &entry);
}

std::error_code CallError(const TDbusError& error)
{
    const std::string name = error.Name();
    // No such service, or one without this interface: the errors that PortalMissing later reports
    // as no portal at all.
    if (name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
        name == DBUS_ERROR_UNKNOWN_METHOD || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
        name == DBUS_ERROR_UNKNOWN_OBJECT) {
        return Fail(TPortalError::NoPortal, error.Message());
    }
    // libdbus reports its own time limit running out as NoReply, so that name counts as a timeout
    // as well.
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT) {
        return Fail(TPortalError::TimedOut);
    }
    if (name == "org.freedesktop.portal.Error.NotAllowed") {
        return Fail(TPortalError::DesktopRefused, error.Message());
    }
    return Fail(TPortalError::PortalFailed, error.Message());
}

// Calls Screenshot; the request object the portal answers on goes to `handle`.
std::error_code CallScreenshot(DBusConnection* connection, const std::string& token, TClock::time_point deadline,
                               std::string& handle)
{
    const TDbus& d = Dbus();
    const TMessage call(d.NewMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Screenshot", "Screenshot"));
    if (call == nullptr) {
        return Fail(TPortalError::PortalFailed, "out of memory");
    }
    // libdbus takes the address of each value, so the texts need pointer variables, and the flag
    // has to be a dbus_bool_t, which is 32 bits wide where a bool is not.
    const char* parentWindow = "";
    const char* tokenText = token.c_str();
    const dbus_bool_t interactive = FALSE;
    DBusMessageIter arguments;
    DBusMessageIter options;
    d.IterInitAppend(call.get(), &arguments);
    if (!d.IterAppendBasic(&arguments, DBUS_TYPE_STRING, &parentWindow) ||
        !d.IterOpenContainer(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options) ||
        !AppendOption(&options, "handle_token", DBUS_TYPE_STRING, &tokenText) ||
        !AppendOption(&options, "interactive", DBUS_TYPE_BOOLEAN, &interactive) ||
        !d.IterCloseContainer(&arguments, &options)) {
        return Fail(TPortalError::PortalFailed, "out of memory");
    }
    TDbusError error;
    // The reply only names the request object; the picture comes later by signal. At least 1 ms is
    // allowed even when connecting has used up the time.
    const TMessage reply(
        d.SendWithReplyAndBlock(connection, call.get(), std::max(MillisecondsLeft(deadline), 1), &error));
    if (reply == nullptr) {
        return CallError(error);
    }
    DBusMessageIter result;
    // IterGetBasic copies out whatever lies there without checking it, so the type is tested
    // first.
    if (!d.IterInit(reply.get(), &result) || d.IterGetArgType(&result) != DBUS_TYPE_OBJECT_PATH) {
        return Fail(TPortalError::PortalFailed, "its answer names no request");
    }
    const char* path = nullptr;
    d.IterGetBasic(&result, &path);
    // Copied, because `path` points into the reply, which is freed on return.
    handle = path;
    return {};
}

// The Response signal's arguments: (u response, a{sv} results); the results' "uri" goes
// to `uri`.
std::error_code ReadResponse(DBusMessage* signal, std::string& uri)
{
    const TDbus& d = Dbus();
    DBusMessageIter arguments;
    if (!d.IterInit(signal, &arguments) || d.IterGetArgType(&arguments) != DBUS_TYPE_UINT32) {
        return Fail(TPortalError::PortalFailed, "its answer has no response code");
    }
    dbus_uint32_t response = 0;
    d.IterGetBasic(&arguments, &response);
    // The portal's codes: 0 is success, 1 the user's refusal; any other value is taken as the
    // desktop's.
    if (response == 1) {
        return Fail(TPortalError::UserCancelled);
    }
    if (response != 0) {
        return Fail(TPortalError::DesktopRefused);
    }
    if (!d.IterNext(&arguments) || d.IterGetArgType(&arguments) != DBUS_TYPE_ARRAY) {
        return Fail(TPortalError::NoPictureFile, "its answer has no results");
    }
    DBusMessageIter results;
    // Walks the dictionary until no entry is left, which an empty one reaches at once. Entries
    // with another key or an unexpected type are passed over, so further results do no harm.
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
        if (std::strcmp(key, "uri") != 0 || !d.IterNext(&entry) || d.IterGetArgType(&entry) != DBUS_TYPE_VARIANT) {
            continue;
        }
        d.IterRecurse(&entry, &value);
        if (d.IterGetArgType(&value) == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            d.IterGetBasic(&value, &text);
            // The text belongs to the signal and goes with it; the caller gets a copy.
            uri = text;
            return {};
        }
    }
    return Fail(TPortalError::NoPictureFile, "its answer has no uri");
}

std::error_code AwaitResponse(DBusConnection* connection, const std::string& path, TClock::time_point deadline,
                              std::string& uri)
{
    const TDbus& d = Dbus();
    for (;;) {
        // The queue is emptied before waiting: the signal may have been read from the socket
        // already while CallScreenshot blocked for its reply, and ReadWrite would then wait for
        // data that has come.
        while (DBusMessage* popped = d.PopMessage(connection)) {
            const TMessage message(popped);
            const char* from = d.GetPath(message.get());
            // Other messages, such as the bus's own NameAcquired, are popped and released; only a
            // Response from the awaited request object ends the wait.
            if (d.IsSignal(message.get(), "org.freedesktop.portal.Request", "Response") && from != nullptr &&
                path == from) {
                return ReadResponse(message.get(), uri);
            }
        }
        // Reckoned anew in each round, so that unrelated messages cannot stretch the limit.
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            return Fail(TPortalError::TimedOut);
        }
        // False only once the connection is closed. A wait that merely ran out returns true, and
        // the next round finds no time left.
        if (!d.ReadWrite(connection, left)) {
            return Fail(TPortalError::ConnectionLost);
        }
    }
}

// The portal's picture as a file. Asks for it and waits for the answer; its path goes to
// `file` as soon as it is known.
std::error_code TakeScreenshot(std::string& file)
{
    const TDbus& d = Dbus();
    // Checked before any of the library's functions is called.
    if (!d.Failure.empty()) {
        return Fail(TPortalError::NoLibrary, d.Failure);
    }
    // Taken before connecting, so that the time spent there counts as well.
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(TimeLimitSeconds);
    TConnection connection;
    if (std::error_code error = Connect(connection)) {
        return error;
    }

    static std::atomic<unsigned> calls{0};
    // The process number and a counter keep requests apart, also between threads: the second call
    // in process 812 ends in "812_2". The token becomes part of an object path, so it may hold
    // only letters, digits and underscores.
    const std::string token = "kadrix" + std::to_string(getpid()) + "_" + std::to_string(++calls);
    const std::string path = RequestPath(d.UniqueName(connection.get()), token);
    if (std::error_code error = Listen(connection.get(), path)) {
        return error;
    }
    std::string handle;
    if (std::error_code error = CallScreenshot(connection.get(), token, deadline, handle)) {
        return error;
    }
    // Portals older than the handle token answer on a request path of their own choice.
    if (handle != path) {
        // From here on only `handle` matters: AwaitResponse compares signals with it, not with the
        // path worked out beforehand.
        if (std::error_code error = Listen(connection.get(), handle)) {
            return error;
        }
    }
    std::string uri;
    if (std::error_code error = AwaitResponse(connection.get(), handle, deadline, uri)) {
        return error;
    }

    // file://[host]/path, the path percent-encoded.
    constexpr std::string_view scheme = "file://";
    const size_t start = uri.compare(0, scheme.size(), scheme) == 0 ? uri.find('/', scheme.size()) : std::string::npos;
    if (start == std::string::npos) {
        return Fail(TPortalError::NoPictureFile, "it answered \"" + uri + "\"");
    }
    std::string decoded;
    for (size_t i = start; i < uri.size(); ++i) {
        const auto hexValue = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // "%20" becomes 2 * 16 + 0 = 32, a space, and the index moves past all three characters. A
        // percent sign without two hex digits after it is kept as it is.
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
            i += 2;
        } else {
            decoded += uri[i];
        }
    }
    // Set only when everything has worked; after a failure the string is still empty and
    // TRemoveFile has nothing to do.
    file = decoded;
    return {};
}

// Holds a reference, not a copy: it is made while the path is still empty and sees the name
// TakeScreenshot fills in later. The string must outlive it.
struct TRemoveFile {
    const std::string& Path;
    ~TRemoveFile()
    {
        if (!Path.empty()) {
            unlink(Path.c_str());
        }
    }
};

struct TFileClose {
    // unique_ptr does not call this for a null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng's state for one picture. libpng reports errors by longjmp: the functions that set
// the jump hold only trivial locals, everything else lives here or in their callers.
struct TPngRead {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    // A plain array, so the error handler can fill it without allocating just before the jump; a
    // longer message is cut to 255 characters.
    char Failure[256] = "";
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    // 1 for a plain picture, 7 for an interlaced one.
    int Passes = 1;
    size_t RowBytes = 0;

    // Also right for a half-made state: libpng accepts null pointers here.
    ~TPngRead() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

// libpng requires that this does not return. The jump lands in ReadPngHeader or ReadPngRows,
// whichever set it last, and that function returns false with the message left in Failure.
[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<TPngRead*>(png_get_error_ptr(png));
    std::snprintf(read->Failure, sizeof read->Failure, "%s", message);
    png_longjmp(png, 1);
}

// Without a handler of our own libpng would print its warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms that make every kind of PNG 8-bit blue, green,
// red and a spare byte.
bool ReadPngHeader(TPngRead& read, std::FILE* file)
{
    // Zero when the jump is set, nonzero when PngError comes back through it. Each function that
    // calls libpng sets its own, as jumping into one that has returned is undefined.
    if (setjmp(png_jmpbuf(read.Png))) {
        return false;
    }
    png_init_io(read.Png, file);
    png_read_info(read.Png, read.Info);
    const int colorType = png_get_color_type(read.Png, read.Info);
    const int bitDepth = png_get_bit_depth(read.Png, read.Info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(read.Png);
    }
    // Samples of 1, 2 or 4 bits are spread over the whole range: 15 of 4 bits becomes 255.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(read.Png);
    }
    if (bitDepth == 16) {
        png_set_scale_16(read.Png);
    }
    // Tests the colour bit alone, so gray with alpha is widened to three channels too.
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(read.Png);
    }
    // A palette's transparency becomes an alpha channel as the palette expands.
    png_set_strip_alpha(read.Png);
    png_set_bgr(read.Png);
    // The fourth byte, after blue, green and red; without it a pixel would take 3 bytes and
    // ReadPicture would refuse the row size.
    png_set_filler(read.Png, 0xFF, PNG_FILLER_AFTER);
    // Has to come before the update below, which fixes the transforms; the row size asked for
    // afterwards is that of the converted rows.
    read.Passes = png_set_interlace_handling(read.Png);
    png_read_update_info(read.Png, read.Info);
    read.Width = png_get_image_width(read.Png, read.Info);
    read.Height = png_get_image_height(read.Png, read.Info);
    read.RowBytes = png_get_rowbytes(read.Png, read.Info);
    return true;
}

// Reads the rows up to the area's last one, each into its row at `bits` when it spans the
// whole width, else into `scratch` and on from there. An interlaced picture comes in passes
// over all rows: the area's rows are gathered whole in `kept`, copied out at the end.
bool ReadPngRows(TPngRead& read, const TArea& area, uint8_t* bits, int stride, uint8_t* scratch, uint8_t* kept)
{
    // After a jump nothing but the return runs, so no local changed since setjmp is read.
    if (setjmp(png_jmpbuf(read.Png))) {
        return false;
    }
    // Only a row of the full width may be decoded straight into the bitmap: libpng writes whole
    // rows, which would run past a narrower area.
    const bool direct = area.X == 0 && static_cast<png_uint_32>(area.Width) == read.Width && kept == nullptr;
    const size_t areaBytes = static_cast<size_t>(area.Width) * 4;
    const size_t areaOffset = static_cast<size_t>(area.X) * 4;
    for (int pass = 0; pass < read.Passes; ++pass) {
        // PNG rows come in sequence, so those above the area are decoded as well, but the last
        // pass can stop below it: for Y 100 and height 50, after row 149. Earlier passes must go
        // through every row, or libpng would not move on to the next.
        const int last = pass + 1 == read.Passes ? area.Y + area.Height : static_cast<int>(read.Height);
        for (int y = 0; y < last; ++y) {
            const bool inArea = y >= area.Y && y < area.Y + area.Height;
            uint8_t* const target = bits + static_cast<ptrdiff_t>(y - area.Y) * stride;
            uint8_t* row = scratch;
            if (inArea && kept != nullptr) {
                // Each pass fills in only some of a row's pixels, so a row of the area needs the
                // same memory in every pass. Rows outside it can share `scratch`, as their
                // contents are dropped.
                row = kept + static_cast<size_t>(y - area.Y) * read.RowBytes;
            } else if (inArea && direct) {
                row = target;
            }
            png_read_row(read.Png, row, nullptr);
            if (inArea && kept == nullptr && !direct) {
                std::memcpy(target, row + areaOffset, areaBytes);
            }
        }
    }
    if (kept != nullptr) {
        // For X 10 and width 20, 80 bytes from byte 40 of each gathered row.
        for (int y = 0; y < area.Height; ++y) {
            std::memcpy(bits + static_cast<ptrdiff_t>(y) * stride, kept + static_cast<size_t>(y) * read.RowBytes + areaOffset,
                        areaBytes);
        }
    }
    return true;
}

std::error_code ReadPicture(const std::string& path, const TArea& area, uint8_t* bits, int stride)
{
    const std::unique_ptr<std::FILE, TFileClose> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        return Fail(TPortalError::UnreadablePicture, path + ": " + std::strerror(errno));
    }
    // Declared after `file`, so libpng's state is destroyed before the file closes. libpng also
    // holds its address for PngError, so it has to stay in place.
    TPngRead read;
    read.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, PngError, PngWarning);
    read.Info = read.Png != nullptr ? png_create_info_struct(read.Png) : nullptr;
    // Covers both allocations, as Info stays null when Png could not be made.
    if (read.Info == nullptr) {
        return Fail(TPortalError::UnreadablePicture, "out of memory");
    }
    if (!ReadPngHeader(read, file.get())) {
        return Fail(TPortalError::UnreadablePicture, path + ": " + read.Failure);
    }
    // The copying reckons with 4 bytes a pixel, so a row of 1920 pixels must take 7680 bytes.
    if (read.RowBytes != static_cast<size_t>(read.Width) * 4) {
        return Fail(TPortalError::UnreadablePicture, path + ": a PNG of a kind not supported");
    }
    // Added in 64 bits, since X plus Width may pass what an int holds. Checking the area before
    // the buffers are made also keeps a negative height out of their size.
    const long long right = static_cast<long long>(area.X) + area.Width;
    const long long bottom = static_cast<long long>(area.Y) + area.Height;
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 || right > read.Width ||
        bottom > read.Height) {
        return Fail(TPortalError::OutsidePicture, std::to_string(area.Width) + "x" + std::to_string(area.Height) +
                                                      "+" + std::to_string(area.X) + "+" + std::to_string(area.Y) +
                                                      " in a picture of " + std::to_string(read.Width) + "x" +
                                                      std::to_string(read.Height));
    }
    std::vector<uint8_t> scratch(read.RowBytes);
    // Whole rows of the area, for an interlaced picture only: 50 rows of 7680 bytes are 384000.
    // Otherwise it is empty and ReadPngRows gets null, its sign to copy row by row.
    std::vector<uint8_t> kept(read.Passes > 1 ? read.RowBytes * static_cast<size_t>(area.Height) : 0);
    if (!ReadPngRows(read, area, bits, stride, scratch.data(), kept.empty() ? nullptr : kept.data())) {
        return Fail(TPortalError::UnreadablePicture, path + ": " + read.Failure);
    }
    return {};
}

} // namespace

// `bits` must take area.Height rows, `stride` bytes apart, each of area.Width * 4 bytes. When
// decoding fails midway, the rows already read stay in it.
std::error_code ReadThroughPortal(const TArea& area, uint8_t* bits, int stride)
{
    std::string file;
    // Made before the call, so the file is removed on every return; by then ReadPicture has closed
    // it.
    const TRemoveFile removeFile{file};
    if (std::error_code error = TakeScreenshot(file)) {
        return error;
    }
    return ReadPicture(file, area, bits, stride);
}

bool PortalMissing(const std::error_code& error)
{
    // The numbers mean something only within this category: a system error of value 3 is not
    // NoPortal.
    if (error.category() != portalCategory) {
        return false;
    }
    const auto code = static_cast<TPortalError>(error.value());
    return code == TPortalError::NoLibrary || code == TPortalError::NoSessionBus || code == TPortalError::NoPortal;
}

// Only the user's own refusal counts; DesktopRefused gives false.
bool PortalCancelled(const std::error_code& error)
{
    return error.category() == portalCategory && static_cast<TPortalError>(error.value()) == TPortalError::UserCancelled;
}

} // namespace Vcl::Wayland
