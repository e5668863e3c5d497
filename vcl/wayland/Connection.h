#pragma once

// The connection to a compositor: the display, its registry, and the one loop that
// dispatches the compositor's events until what is waited for has come, bounded by the
// compositor's time limit. The library's complaints are kept for our own messages rather
// than printed.

#include "../posix/Deadline.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

namespace Vcl::Wayland {

// A proxy destroyed by the function its protocol gives for it, which sends the protocol's
// destructor request where it has one. Every proxy goes before the display it belongs to:
// the owners of proxies hold the connection's owner longer than themselves.
// The generated destroy functions are static: each kind's call is declared beside the
// kind's owner and defined in one file.
template <typename T>
struct TProxyDestroy {
    void operator()(T* proxy) const;
};
template <typename T>
using TProxy = std::unique_ptr<T, TProxyDestroy<T>>;

// Binds a global that the registry announced at the lower of its version and the highest
// one we speak.
template <typename T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface& kind, uint32_t version, uint32_t highest)
{
    return static_cast<T*>(wl_registry_bind(registry, name, &kind, std::min(version, highest)));
}

class TConnection {
public:
    // A global as the registry announces it.
    using TGlobalHandler =
        std::function<void(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)>;

    // Connects to the compositor that WAYLAND_DISPLAY names; nothing, with the reason in
    // `error`, when it takes no connection.
    static std::unique_ptr<TConnection> Open(std::error_code& error);
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Asks for the globals; each comes to `handler` as the events are dispatched, those
    // announced later too.
    void ListGlobals(TGlobalHandler handler);

    // Until the compositor has handled every request sent so far, and we its answers.
    std::error_code Roundtrip();
    // Dispatches the compositor's events until `done` holds: nothing, or the reason it did
    // not (a broken connection, or no answer within the compositor's time limit).
    std::error_code Wait(const std::function<bool()>& done);
    // The same, until a deadline of the caller's: several waits within one time limit.
    std::error_code Wait(const std::function<bool()>& done, const Platform::TDeadline& deadline);
    // Sends what is queued without waiting for an answer.
    void Flush();

private:
    explicit TConnection(wl_display* display) : display_(display) {}

    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener RegistryListener{Global, GlobalRemove};

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    TGlobalHandler handler_;
};

// Whether the compositor that WAYLAND_DISPLAY names takes a connection and offers what a
// toolkit window needs: surfaces, shared memory for their pixels and the desktop's window
// shell, at versions the toolkit takes. Asked once, within the compositor's time limit, so
// that one that never answers cannot hold the run.
bool ShowsWindows();

} // namespace Vcl::Wayland
