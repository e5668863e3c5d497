#include "ReaderChoice.h"

#include "../WinApi.h"
#include "../portal/Portal.h"
#include "../posix/ErrorDomain.h"
#include "../kwin/KWin.h"
#include "../mutter/DisplayConfig.h"
#include "../wayland/Connection.h"
#include "../wayland/Screen.h"
#include "../x11/Display.h"
#include "../x11/Screen.h"
#include "../screen/Geometry.h"
#include "../screen/PngFile.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace Vcl::Desktop {

namespace {

// Each route the choice tried, in its order, and why it gave no picture: the failure's
// story as data, worded once (Failure) when no route is left.
struct TRoutes {
    // Connecting to the compositor named by WAYLAND_DISPLAY, or placing the primary in the
    // portal's picture.
    std::error_code Compositor;
    // Plasma: KWin declined (its words go into the portal's failure), or took the
    // screenshot on and failed (that is the failure).
    std::error_code KWin;
    bool Plasma = false;
    // The desktop portal's answer, once it has been asked.
    std::error_code Portal;
    // The X server: no display, or one that is XWayland.
    std::error_code X;
};

// KWin took the screenshot on and failed, as against declining to serve this program.
bool KWinTookItOn(const TRoutes& routes)
{
    return routes.KWin && !KWin::KWinDeclined(routes.KWin);
}

// Why the screen cannot be read, from the routes tried: the last route's own reason, in
// the words of the routes before it where they explain it.
std::error_code Failure(const TRoutes& routes)
{
    if (routes.Portal) {
        const std::string kwin = routes.KWin ? Platform::ClauseOf(routes.KWin) : std::string();
        // No portal to ask: neither way is open.
        if (Portal::PortalMissing(routes.Portal)) {
            return Wayland::Error(Wayland::ErrorNoWay, std::string(Wayland::NoCopyDetail) + ", " +
                                                          (kwin.empty() ? "" : kwin + ", ") + "and " +
                                                          Platform::ClauseOf(routes.Portal));
        }
        // KDE's portal answers whatever went wrong as it answers a refusal.
        if (routes.Plasma && Portal::PortalCancelled(routes.Portal)) {
            return Wayland::Error(Wayland::ErrorKdePortalGaveUp, kwin);
        }
        return routes.Portal;
    }
    if (KWinTookItOn(routes)) {
        return routes.KWin;
    }
    // A compositor that could not be asked says why before the X server does: under a
    // Wayland session the X server can only be XWayland.
    if (routes.Compositor) {
        return routes.Compositor;
    }
    return routes.X;
}

// The screen through the desktop portal: the primary monitor's part of its picture of the
// whole workspace, at the primary's own size.
class TPortalReader final : public TScreenReader {
public:
    TPortalReader(TWorkspace workspace, const TRoutes& routes) : workspace_(std::move(workspace)), routes_(routes) {}

    int Width() override { return Primary().Pixels.Width; }
    int Height() override { return Primary().Pixels.Height; }
    std::optional<TPixelFormat> Format() override { return TPixelFormat::pf32bit; }
    std::unique_ptr<TSharedPixels> SharePixels(size_t) override { return nullptr; }

    std::error_code Read(const TPixelTarget& target) override
    {
        if (target.Format != TPixelFormat::pf32bit) {
            return Wayland::Error(Wayland::ErrorFormat, "the bitmap is not of 32 bits");
        }
        // The picture's scale is the picture's own: the compositor paints the workspace at
        // the greatest scale of its monitors, which no Wayland event states exactly.
        const TWorkspace& workspace = workspace_;
        const TCropOf cropOf = [&workspace](TSize picture, std::string& why) {
            std::optional<TWorkspaceCrop> crop = PrimaryInPicture(workspace, picture);
            if (!crop) {
                why = "a picture of " + std::to_string(picture.Width) + "x" + std::to_string(picture.Height) +
                      " for a layout of " + LayoutText(workspace);
            }
            return crop;
        };
        TRoutes routes = routes_;
        routes.Portal = Portal::ReadThroughPortal(cropOf, target);
        return routes.Portal ? Failure(routes) : std::error_code();
    }

private:
    const TWorkspaceMonitor& Primary() const { return workspace_.Monitors[workspace_.Primary]; }

    // The monitors' layout rectangles, as the failure names them.
    static std::string LayoutText(const TWorkspace& workspace)
    {
        std::string text;
        for (const TWorkspaceMonitor& monitor : workspace.Monitors) {
            const TLayoutArea& area = monitor.Layout;
            text += (text.empty() ? "" : ", ") + std::to_string(area.Width) + "x" + std::to_string(area.Height) + "+" +
                    std::to_string(area.X) + "+" + std::to_string(area.Y);
        }
        return text;
    }

    TWorkspace workspace_;
    TRoutes routes_;
};

struct TChoice {
    // The compositor's connection where another way reads its screen, kept open meanwhile.
    Wayland::TSessionHold Compositor;
    std::unique_ptr<TScreenReader> Reader;
    // Why there is no reader: the failure worded from every route tried.
    std::error_code Error;
};

// The X server's primary monitor on its root window.
TArea RandrPrimary(Display* display)
{
    const X11::TMonitor monitor = X11::PrimaryMonitor(display);
    return {monitor.X, monitor.Y, monitor.Width, monitor.Height};
}

// The workspace that the portal's picture shows, and which monitor in it is primary.
// GNOME's own layout where mutter answers: its logical monitors and scales, and its primary.
// Elsewhere the compositor's outputs; KDE names its primary in its output order. Where
// neither says, XWayland's RandR primary, which GNOME and KWin mirror, is found among the
// outputs by its place: its rectangle is in XWayland's own units, not the picture's. It is
// asked only where the window will be an X11 one anyway: a compositor that shows windows
// is never made to start an X server.
TWorkspace PortalWorkspace(const Wayland::TCompositor& compositor)
{
    TWorkspace workspace;
    if (!Mutter::ReadWorkspace(workspace)) {
        return workspace;
    }
    workspace = WorkspaceOf(compositor.Outputs, compositor.Primary);
    if (!compositor.PrimaryOrdered && !Wayland::ShowsWindows()) {
        if (Display* display = X11::Connection()) {
            std::vector<X11::TMonitor> monitors;
            if (const std::optional<size_t> primary = X11::RandrMonitors(display, monitors)) {
                std::vector<TArea> areas;
                for (const X11::TMonitor& monitor : monitors) {
                    areas.push_back({monitor.X, monitor.Y, monitor.Width, monitor.Height});
                }
                workspace.Primary = OutputAtPlace(areas, *primary, compositor.Outputs).value_or(workspace.Primary);
            }
        }
    }
    return workspace;
}

// The routes in their order: the compositor's own copy of the primary output; on Plasma,
// KWin's; the desktop portal's picture; the X server's screen.
TChoice Choose()
{
    TChoice choice;
    TRoutes routes;
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    if (waylandDisplay != nullptr && *waylandDisplay != '\0') {
        Wayland::TCompositor compositor;
        routes.Compositor = Wayland::Connect(compositor);
        if (!routes.Compositor && compositor.Copies) {
            choice.Reader = std::move(compositor.Reader);
            return choice;
        }
        if (!routes.Compositor) {
            choice.Compositor = std::move(compositor.Session);
            routes.Plasma = compositor.Plasma;
            // KDE Plasma copies an output for the programs its desktop entries allow; where
            // KWin declines, its portal is asked, as on GNOME.
            if (compositor.Plasma && !compositor.PrimaryName.empty()) {
                if (auto kwin = KWin::CreateKWinReader(compositor.PrimaryName, routes.KWin)) {
                    choice.Reader = std::move(kwin);
                    return choice;
                }
            }
            // A compositor that copies no output for a program: its desktop portal, for the
            // primary's area of its picture.
            if (!KWinTookItOn(routes)) {
                TWorkspace workspace = PortalWorkspace(compositor);
                if (workspace.Primary < workspace.Monitors.size() &&
                    workspace.Monitors[workspace.Primary].Pixels.Width > 0 &&
                    workspace.Monitors[workspace.Primary].Pixels.Height > 0) {
                    choice.Reader = std::make_unique<TPortalReader>(std::move(workspace), routes);
                    return choice;
                }
                routes.Compositor = Wayland::Error(Wayland::ErrorNoOutput);
            }
        }
    }
    Display* display = X11::Connection();
    if (display == nullptr) {
        routes.X = X11::NoDisplay();
    } else if (X11::IsXWayland(display)) {
        // Under XWayland the root window reads black: a black picture is not a screenshot.
        routes.X = Wayland::Error(Wayland::ErrorOnlyXWayland);
    } else {
        choice.Reader = X11::CreateScreenReader(display, RandrPrimary(display));
        return choice;
    }
    choice.Error = Failure(routes);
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
        Winapi::SetLastError(Platform::ErrorCode(chosen->Error));
    }
    return chosen->Reader.get();
}

TScreenReader* ChosenScreenReader()
{
    return chosen != nullptr ? chosen->Reader.get() : nullptr;
}

} // namespace Vcl::Desktop
