// Passes for an EWMH window manager that never grants focus: it names a check window on the
// root, lists _NET_ACTIVE_WINDOW as supported, and then takes no notice of activation
// requests. It manages nothing (it only watches the root's children, with no redirect), so
// windows map as they would with no manager at all.
//
// Each window of class TTfrmMain that maps is watched for WAIT_MS milliseconds; then a line
// tells whether it got focus and who holds the focus now. SIGUSR1 closes the window last
// told of the way a window manager does: a WM_PROTOCOLS client message with WM_DELETE_WINDOW.
//
// With "hold" it takes the map requests of the root's children as a window manager does
// (SubstructureRedirect) and grants none of TTfrmMain's: that window is never on the screen,
// never exposed; the others it maps.
//
// Lines: "ready"; "activate-request <window> source=<n>"; "held <window>"; "mapped <window>";
// "waited <window> focused=yes|no holder=<window> delete=yes|no" (delete: the window lists
// WM_DELETE_WINDOW among its WM_PROTOCOLS); "sent-close <window>" or "no-window";
// "destroyed <window>". Runs until killed.
// Usage: kadrix_nofocuswm WAIT_MS [hold]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The windows come and go under a client that does not own them: a request about one that
// has just gone is no fault here.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

void Say(const char* what, Window window, const std::string& rest = "")
{
    std::printf("%s 0x%lx%s\n", what, window, rest.c_str());
    std::fflush(stdout);
}

std::string ClassOf(Display* display, Window window)
{
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return "";
    }
    std::string result = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

bool TakesDelete(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            found = found || protocols[i] == deleteWindow;
        }
        XFree(protocols);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "hold")) {
        std::fprintf(stderr, "usage: kadrix_nofocuswm WAIT_MS [hold]\n");
        return 2;
    }
    const auto waitFor = std::chrono::milliseconds(std::atol(argv[1]));
    const bool hold = argc == 3;

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, 0);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || signalFd < 0) {
        std::fprintf(stderr, "kadrix_nofocuswm: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreError);
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom wmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    // The check window, never mapped, as managers make it.
    const Window checkWindow = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    XChangeProperty(display, checkWindow, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    const char name[] = "nofocuswm";
    XChangeProperty(display, checkWindow, wmName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    const Atom list[] = {check, activeWindow, wmName};
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(list),
                    sizeof list / sizeof list[0]);
    XSelectInput(display, root, SubstructureNotifyMask | (hold ? SubstructureRedirectMask : 0));
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    Window form = None;    // the window being watched, or last told of
    bool waiting = false;  // its WAIT_MS have not run out
    bool focused = false;
    Clock::time_point deadline;

    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case MapRequest:
                if (ClassOf(display, event.xmaprequest.window) == "TTfrmMain") {
                    Say("held", event.xmaprequest.window);
                } else {
                    XMapWindow(display, event.xmaprequest.window);
                }
                break;
            case ConfigureRequest: {
                // Granted as asked, as no manager here places windows.
                XWindowChanges changes{};
                changes.x = event.xconfigurerequest.x;
                changes.y = event.xconfigurerequest.y;
                changes.width = event.xconfigurerequest.width;
                changes.height = event.xconfigurerequest.height;
                changes.border_width = event.xconfigurerequest.border_width;
                changes.sibling = event.xconfigurerequest.above;
                changes.stack_mode = event.xconfigurerequest.detail;
                XConfigureWindow(display, event.xconfigurerequest.window,
                                 static_cast<unsigned>(event.xconfigurerequest.value_mask), &changes);
                break;
            }
            case MapNotify:
                if (event.xmap.event == root && ClassOf(display, event.xmap.window) == "TTfrmMain") {
                    form = event.xmap.window;
                    waiting = true;
                    focused = false;
                    deadline = Clock::now() + waitFor;
                    XSelectInput(display, form, FocusChangeMask);
                    Say("mapped", form);
                }
                break;
            case FocusIn:
                // Focus that follows the pointer is no activation.
                if (event.xfocus.window == form && event.xfocus.detail != NotifyPointer) {
                    focused = true;
                }
                break;
            case ClientMessage:
                // Heard, and left unanswered.
                if (event.xclient.message_type == activeWindow) {
                    Say("activate-request", event.xclient.window,
                        " source=" + std::to_string(event.xclient.data.l[0]));
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.event == root && event.xdestroywindow.window == form) {
                    Say("destroyed", form);
                    form = None;
                    waiting = false;
                }
                break;
            default:
                break;
            }
        }

        if (waiting && Clock::now() >= deadline) {
            waiting = false;
            Window holder = None;
            int revert = 0;
            XGetInputFocus(display, &holder, &revert);
            char rest[96];
            std::snprintf(rest, sizeof rest, " focused=%s holder=0x%lx delete=%s", focused ? "yes" : "no", holder,
                          TakesDelete(display, form, deleteWindow) ? "yes" : "no");
            Say("waited", form, rest);
        }

        // Replies read since may have brought events into Xlib's queue, which poll does not see.
        int timeout = -1;
        if (XQLength(display) > 0) {
            timeout = 0;
        } else if (waiting) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) + 1 : 0;
        }
        pollfd fds[] = {{ConnectionNumber(display), POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info;
            if (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (form == None) {
                    std::printf("no-window\n");
                    std::fflush(stdout);
                } else {
                    XEvent event{};
                    event.xclient.type = ClientMessage;
                    event.xclient.window = form;
                    event.xclient.message_type = protocols;
                    event.xclient.format = 32;
                    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
                    event.xclient.data.l[1] = CurrentTime;
                    XSendEvent(display, form, False, NoEventMask, &event);
                    XFlush(display);
                    Say("sent-close", form);
                }
            }
        }
    }
}
