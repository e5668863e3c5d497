// Focus for a window of ours, as the X window system and its window managers hand it out.
#include "Focus.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

namespace Vcl::X11 {

namespace {

// The 32-bit items of a window's property of the given type; none when the property is
// missing or of another type, or the window is gone.
std::vector<unsigned long> PropertyItems(Display* display, Window window, Atom property, Atom type, long count)
{
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    BeginTrap(display);
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &format, &items, &after,
                           &data) == Success &&
        actualType == type && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + items);
    }
    EndTrap(display);
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

bool WindowManagerTakesActivation(Display* display)
{
    // An EWMH window manager that lists _NET_ACTIVE_WINDOW as supported gives focus on request.
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // The check window names itself when the manager is alive; a stale one does not.
    const std::vector<unsigned long> manager = PropertyItems(display, root, check, XA_WINDOW, 1);
    if (manager.size() != 1 || PropertyItems(display, manager[0], check, XA_WINDOW, 1) != manager) {
        return false;
    }
    const std::vector<unsigned long> supported =
        PropertyItems(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 4096);
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    return std::find(supported.begin(), supported.end(), activeWindow) != supported.end();
}

// The server's clock now, for requests that a window manager weighs by their time: a
// zero-length change of a property on a window of our own, and the time of its event.
Time ServerTime(Display* display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display, window, PropertyChangeMask, &event);
    XDestroyWindow(display, window);
    return event.xproperty.time;
}

} // namespace

void RequestFocus(Display* display, Window xid)
{
    if (WindowManagerTakesActivation(display)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xid;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // a request from an application
        // The window was shown at the user's start of the program just now; a request
        // without a time is one that focus-stealing prevention may turn down.
        event.xclient.data.l[1] = static_cast<long>(ServerTime(display));
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display);
        return;
    }
    BeginTrap(display);
    XSetInputFocus(display, xid, RevertToParent, CurrentTime);
    EndTrap(display);
}

} // namespace Vcl::X11
