#include "Screen.h"

#include "../posix/ErrorDomain.h"
#include "../wayland/KWin.h"
#include "../wayland/Screen.h"
#include "../x11/Display.h"
#include "../x11/Screen.h"
#include "Geometry.h"

#include <cstdlib>

namespace Vcl::Desktop {

namespace {

struct TChoice {
    TScreenReader* Reader = nullptr;
    int Error = 0;
    // The compositor's connection, kept open while the portal reads the screen.
    std::unique_ptr<TScreenReader> Compositor;
};

// The X server's primary monitor on its root window.
TArea RandrPrimary(Display* display)
{
    const X11::TMonitor monitor = X11::PrimaryMonitor(display);
    return {monitor.X, monitor.Y, monitor.Width, monitor.Height};
}

// The primary monitor's area in the portal's picture of the whole workspace. GNOME
// mirrors its primary monitor as XWayland's RandR primary; without an X display the
// compositor's primary output stands in.
TArea PortalArea(const Wayland::TCompositor& compositor)
{
    std::optional<TArea> randrPrimary;
    if (Display* display = X11::Connection()) {
        randrPrimary = RandrPrimary(display);
    }
    return PrimaryInWorkspace(randrPrimary, compositor.Outputs, compositor.Primary);
}

TChoice Choose()
{
    TChoice choice;
    std::error_code waylandError;
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    if (waylandDisplay != nullptr && *waylandDisplay != '\0') {
        Wayland::TCompositor compositor;
        waylandError = Wayland::Connect(compositor);
        if (!waylandError && compositor.Copies) {
            choice.Reader = compositor.Reader.release();
            return choice;
        }
        if (!waylandError) {
            choice.Compositor = std::move(compositor.Reader);
            // KDE Plasma copies an output for the programs its desktop entries allow; where
            // KWin declines, its portal is asked, as on GNOME.
            std::error_code kwinRefusal;
            if (compositor.Plasma && !compositor.PrimaryName.empty()) {
                if (auto kwin = Wayland::CreateKWinReader(compositor.PrimaryName, kwinRefusal)) {
                    choice.Reader = kwin.release();
                    return choice;
                }
                if (!Wayland::KWinDeclined(kwinRefusal)) {
                    waylandError = kwinRefusal;
                }
            }
            // A compositor that copies no output for a program: its desktop portal.
            if (!waylandError) {
                if (auto portal = Wayland::CreatePortalReader(PortalArea(compositor), compositor.Plasma, kwinRefusal,
                                                              waylandError)) {
                    choice.Reader = portal.release();
                    return choice;
                }
            }
        }
    }
    const int waylandCode = waylandError ? Platform::ErrorCode(waylandError) : 0;
    Display* display = X11::Connection();
    if (display == nullptr) {
        choice.Error = waylandCode != 0 ? waylandCode : Winapi::GetLastError();
        return choice;
    }
    // Under XWayland the root window reads black: a black picture is not a screenshot.
    if (X11::IsXWayland(display)) {
        choice.Error = waylandCode != 0 ? waylandCode : Wayland::ErrorCode(Wayland::ErrorOnlyXWayland);
        return choice;
    }
    choice.Reader = X11::CreateScreenReader(display, RandrPrimary(display)).release();
    return choice;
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
