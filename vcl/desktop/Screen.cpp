#include "Screen.h"

#include "../wayland/Screen.h"
#include "../x11/Display.h"
#include "../x11/Screen.h"

#include <cstdlib>

namespace Vcl::Desktop {

namespace {

struct TChoice {
    TScreenReader* Reader = nullptr;
    int Error = 0;
};

TChoice Choose()
{
    int waylandError = 0;
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    if (waylandDisplay != nullptr && *waylandDisplay != '\0') {
        if (auto reader = Wayland::Connect(waylandError)) {
            return {reader.release(), 0};
        }
    }
    Display* display = X11::Connection();
    if (display == nullptr) {
        return {nullptr, waylandError != 0 ? waylandError : Winapi::GetLastError()};
    }
    // Under XWayland the root window reads black: a black picture is not a screenshot.
    if (X11::IsXWayland(display)) {
        return {nullptr, waylandError != 0 ? waylandError : Wayland::ErrorCode(Wayland::ErrorOnlyXWayland)};
    }
    return {X11::CreateScreenReader(display).release(), 0};
}

// Chosen once, and kept until the process ends, as the connections are.
TChoice* chosen = nullptr;

} // namespace

TScreenReader* ScreenReader()
{
    if (chosen == nullptr) {
        chosen = new TChoice(Choose());
    }
    if (chosen->Reader == nullptr) {
        Winapi::SetLastError(chosen->Error);
    }
    return chosen->Reader;
}

TScreenReader* ChosenScreenReader()
{
    return chosen != nullptr ? chosen->Reader : nullptr;
}

} // namespace Vcl::Desktop
