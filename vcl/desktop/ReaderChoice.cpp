#include "ReaderChoice.h"

#include "../WinApi.h"
#include "../portal/Portal.h"
#include "../posix/ErrorDomain.h"
#include "../kwin/KWin.h"
#include "../wayland/Screen.h"
#include "../x11/Display.h"
#include "../x11/Screen.h"
#include "../screen/Geometry.h"

#include <cstdlib>

namespace Vcl::Desktop {

namespace {

std::string Uncapitalized(std::string text)
{
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// The screen through the desktop portal: the primary monitor's area of its picture of the
// whole workspace.
class TPortalReader final : public TScreenReader {
public:
    TPortalReader(const TArea& area, bool plasma, const std::error_code& kwinRefusal)
        : area_(area), plasma_(plasma), kwinRefusal_(kwinRefusal)
    {
    }

    int Width() override { return area_.Width; }
    int Height() override { return area_.Height; }
    std::optional<TPixelFormat> Format() override { return TPixelFormat::pf32bit; }
    std::unique_ptr<TSharedPixels> SharePixels(size_t) override { return nullptr; }

    std::error_code Read(const TPixelTarget& target) override
    {
        if (target.Format != TPixelFormat::pf32bit) {
            return Wayland::Error(Wayland::ErrorFormat, "the bitmap is not of 32 bits");
        }
        TPixelTarget picture = target;
        picture.X += area_.X;
        picture.Y += area_.Y;
        const std::error_code error = Wayland::ReadThroughPortal(picture);
        const std::string kwin = kwinRefusal_ ? Uncapitalized(kwinRefusal_.message()) : std::string();
        // No portal to ask: neither way is open.
        if (Wayland::PortalMissing(error)) {
            return Wayland::Error(Wayland::ErrorNoWay, std::string(Wayland::NoCopyDetail) + ", " + (kwin.empty() ? "" : kwin + ", ") + "and " +
                                         Uncapitalized(error.message()));
        }
        // KDE's portal answers whatever went wrong as it answers a refusal.
        if (plasma_ && Wayland::PortalCancelled(error)) {
            return Wayland::Error(Wayland::ErrorKdePortalGaveUp, kwin);
        }
        return error;
    }

private:
    TArea area_;
    bool plasma_;
    std::error_code kwinRefusal_;
};

// A reader of `area` of the desktop portal's picture of the whole workspace, for a
// compositor that copies no output itself; nothing, with the reason, when the area is
// empty. On Plasma, `kwinRefusal` says why KWin gave no picture, for the failure's text.
std::unique_ptr<TScreenReader> CreatePortalReader(const TArea& area, bool plasma,
                                                           const std::error_code& kwinRefusal, std::error_code& error)
{
    if (area.Width <= 0 || area.Height <= 0) {
        error = Wayland::Error(Wayland::ErrorNoOutput);
        return nullptr;
    }
    return std::make_unique<TPortalReader>(area, plasma, kwinRefusal);
}

struct TChoice {
    // The compositor's connection where another way reads its screen, kept open meanwhile.
    Wayland::TSessionHold Compositor;
    std::unique_ptr<TScreenReader> Reader;
    int Error = 0;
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
            choice.Reader = std::move(compositor.Reader);
            return choice;
        }
        if (!waylandError) {
            choice.Compositor = std::move(compositor.Session);
            // KDE Plasma copies an output for the programs its desktop entries allow; where
            // KWin declines, its portal is asked, as on GNOME.
            std::error_code kwinRefusal;
            if (compositor.Plasma && !compositor.PrimaryName.empty()) {
                if (auto kwin = Wayland::CreateKWinReader(compositor.PrimaryName, kwinRefusal)) {
                    choice.Reader = std::move(kwin);
                    return choice;
                }
                if (!Wayland::KWinDeclined(kwinRefusal)) {
                    waylandError = kwinRefusal;
                }
            }
            // A compositor that copies no output for a program: its desktop portal.
            if (!waylandError) {
                if (auto portal = CreatePortalReader(PortalArea(compositor), compositor.Plasma, kwinRefusal,
                                                              waylandError)) {
                    choice.Reader = std::move(portal);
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
    choice.Reader = X11::CreateScreenReader(display, RandrPrimary(display));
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
    return chosen->Reader.get();
}

TScreenReader* ChosenScreenReader()
{
    return chosen != nullptr ? chosen->Reader.get() : nullptr;
}

} // namespace Vcl::Desktop
