/*
 * Runs the client's side of a Wayland connection on one thread of control: requests are queued,
 * and answers reach their listeners only while Wait dispatches them. Open comes first, then
 * ListGlobals, whose handler hears nothing until a Roundtrip or Wait follows. Roundtrip is itself
 * a Wait for a sync callback, and ShowsWindows strings all of these together on a short-lived
 * connection.
 */
#include "Connection.h"

#include "../Platform.h"
#include "../screen/TimeLimits.h"
#include "Errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Vcl::Wayland {

namespace {

// What the library would print on stderr; the reason it gives goes into our message.
std::string libraryComplaint;

// Trims the message so that it fits inside the brackets of ours: "error: no such display.\n" is
// kept as "no such display". Text past 511 characters is cut, and a later complaint replaces an
// earlier one.
void KeepComplaint(const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    libraryComplaint = text;
    while (!libraryComplaint.empty() && (libraryComplaint.back() == '\n' || libraryComplaint.back() == '.')) {
        libraryComplaint.pop_back();
    }
    const std::string prefix = "error: ";
    if (libraryComplaint.compare(0, prefix.size(), prefix) == 0) {
        libraryComplaint.erase(0, prefix.size());
    }
}

void Synced(void* data, wl_callback*, uint32_t)
{
    *static_cast<bool*>(data) = true;
}
constexpr wl_callback_listener SyncListener{Synced};

} // namespace

std::unique_ptr<TConnection> TConnection::Open(std::error_code& error)
{
    wl_log_set_handler_client(KeepComplaint);
    libraryComplaint.clear();
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        // Taken at once, since the calls that build the message may change errno.
        const int reason = errno;
        const char* name = std::getenv("WAYLAND_DISPLAY");
        error = Error(ErrorUnreachable, std::string("\"") + (name != nullptr ? name : "") + "\" (" +
                                            (libraryComplaint.empty() ? ToUtf8(Platform::ErrorText(reason)) : libraryComplaint) +
                                            ")");
        return nullptr;
    }
    return std::unique_ptr<TConnection>(new TConnection(display));
}

TConnection::~TConnection()
{
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    wl_display_disconnect(display_);
}

void TConnection::ListGlobals(TGlobalHandler handler)
{
    // Stored before the listener is added, as Global calls it without checking that it is set.
    handler_ = std::move(handler);
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &RegistryListener, this);
}

void TConnection::Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<TConnection*>(data)->handler_(registry, name, interface, version);
}

// The compositor handles requests in order, so the callback's event comes after the answers to all
// that was sent before it. The callback is destroyed on failure too, because its listener points
// at a local variable.
std::error_code TConnection::Roundtrip()
{
    bool synced = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &SyncListener, &synced);
    const std::error_code error = Wait([&synced] { return synced; });
    wl_callback_destroy(callback);
    return error;
}

std::error_code TConnection::Wait(const std::function<bool()>& done)
{
    return Wait(done, Platform::TDeadline(Desktop::TimeLimits::Compositor));
}

// `done` is tested before anything is read, so a condition that already holds returns at once. One
// deadline spans all passes of the loop: events that do not satisfy `done` do not extend it.
std::error_code TConnection::Wait(const std::function<bool()>& done, const Platform::TDeadline& deadline)
{
    const auto broken = [] { return Error(ErrorConnection, ToUtf8(Platform::ErrorText(errno))); };
    while (!done()) {
        // The library lets a read begin only on an empty queue: events read earlier are
        // dispatched first.
        if (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                return broken();
            }
            continue;
        }
        // Our requests must be out before the answer can come; a full socket sends the
        // rest as we wait.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            // A prepared read must be ended by reading or cancelling. The cancel may change errno,
            // which `broken` reads, so the value is carried across it.
            const int error = errno;
            wl_display_cancel_read(display_);
            errno = error;
            return broken();
        }
        const Platform::TWaitResult waited = Platform::WaitForInput(wl_display_get_fd(display_), deadline);
        if (waited != Platform::TWaitResult::Ready) {
            const int error = errno;
            wl_display_cancel_read(display_);
            if (waited == Platform::TWaitResult::TimedOut) {
                return Error(ErrorTimeout);
            }
            errno = error;
            return broken();
        }
        // Reading ends the prepared read even when it fails, so no cancel follows here.
        if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
            return broken();
        }
    }
    return {};
}

void TConnection::Flush()
{
    wl_display_flush(display_);
}

bool ShowsWindows()
{
    static const bool shows = [] {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        // Without a name the library would try its default, wayland-0, so an unset or empty
        // variable is answered before connecting.
        if (name == nullptr || *name == '\0') {
            return false;
        }
        std::error_code error;
        const auto connection = TConnection::Open(error);
        if (!connection) {
            return false;
        }
        bool surfaces = false;
        bool memory = false;
        bool shell = false;
        // The toolkit gives up on a compositor older than these (wl_compositor 4, wl_seat 3).
        bool old = false;
        connection->ListGlobals([&](wl_registry*, uint32_t, const char* interface, uint32_t version) {
            if (std::strcmp(interface, "wl_compositor") == 0) {
                surfaces = true;
                old = old || version < 4;
            }
            old = old || (std::strcmp(interface, "wl_seat") == 0 && version < 3);
            memory = memory || std::strcmp(interface, "wl_shm") == 0;
            shell = shell || std::strcmp(interface, "xdg_wm_base") == 0;
        });
        // Roundtrip stands first because its dispatching fills the flags that the rest of the line
        // tests. A compositor offering wl_compositor 3 is refused even with all three globals
        // present, while a missing wl_seat does not count against it.
        return !connection->Roundtrip() && surfaces && memory && shell && !old;
    }();
    return shows;
}

} // namespace Vcl::Wayland
