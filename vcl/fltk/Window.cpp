// Windows, the message loop and the message box, on FLTK 1.4. On a Wayland session whose
// compositor shows windows, they are its own (FLTK's Wayland back-end), and no X server is
// touched; elsewhere they are X11 windows, and the toolkit shares the library's X
// connection, so the screen (when an X server shows it) and the windows are one client.
#include "../Forms.h"
#include "../Platform.h"
#include "../wayland/Connection.h"
#include "../x11/Display.h"
#include "../x11/Focus.h"
#include "FirstActivation.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/platform.H>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vcl::Platform {

namespace {

bool quitPosted = false;

// The window system the toolkit was opened on, once it is.
enum class TWindowSystem { Unavailable, Wayland, X11 };

// The atoms the toolkit and this file ask for. The toolkit asks for each in a round trip of
// its own; asked for together first, they all come from Xlib's cache.
const char* const KnownAtoms[] = {
    "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_MOTIF_WM_HINTS", "TARGETS", "CLIPBOARD", "TIMESTAMP",
    "PRIMARY_TIMESTAMP", "CLIPBOARD_TIMESTAMP", "XdndAware", "XdndSelection", "XdndEnter", "XdndTypeList",
    "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus", "XdndActionCopy", "XdndFinished", "text/uri-list",
    "text/plain;charset=UTF-8", "text/plain;charset=utf-8", "text/plain", "TEXT", "COMPOUND_TEXT", "UTF8_STRING",
    "image/bmp", "image/png", "INCR", "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_FULLSCREEN_MONITORS", "_NET_WORKAREA", "_NET_WM_ICON",
    "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED",
};

// The toolkit gives up (a lost display, say): the run ends the program's way.
void OnToolkitFatal(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    AbandonRun(FromUtf8(text));
}

// The toolkit's warnings (an X server without an input method, say) are not the user's
// concern: a run that goes well prints nothing.
void OnToolkitWarning(const char*, ...) {}

TWindowSystem OpenToolkit()
{
    Fl::fatal = OnToolkitFatal;
    Fl::warning = OnToolkitWarning;
    if (Wayland::ShowsWindows()) {
        // The toolkit's Wayland side with its own title bars: a libdecor plugin loaded from
        // the system would bring GTK into the process.
        setenv("FLTK_BACKEND", "wayland", 1);
        unsetenv("LIBDECOR_PLUGIN_DIR");
        // The keyboard library reads the system's compose table for the locale, which may
        // name key symbols newer than the linked library knows: one complaint a line, on
        // stderr, for a table the box's one button does not need. Unless the user asks for
        // its log, it keeps quiet.
        setenv("XKB_LOG_LEVEL", "critical", 0);
        fl_open_display();
        return TWindowSystem::Wayland;
    }
    // An X session never tries Wayland, whatever compositor is about.
    setenv("FLTK_BACKEND", "x11", 1);
    Display* display = X11::Connection();
    if (display == nullptr) {
        return TWindowSystem::Unavailable;
    }
    constexpr int count = sizeof KnownAtoms / sizeof KnownAtoms[0];
    Atom atoms[count];
    XInternAtoms(display, const_cast<char**>(KnownAtoms), count, False, atoms);
    fl_x11_use_display(display);
    fl_open_display();
    // The toolkit put its own handler in, which ends the process from inside it.
    X11::HandleLostConnection();
    return TWindowSystem::X11;
}

// The toolkit, opened once on the window system that shows its windows.
TWindowSystem Toolkit()
{
    static const TWindowSystem windowSystem = OpenToolkit();
    return windowSystem;
}

bool OnWayland()
{
    return Toolkit() == TWindowSystem::Wayland;
}

void RequestFocus(Fl_Window& window)
{
    // A Wayland client cannot take the focus; the compositor gives it.
    if (!OnWayland()) {
        if (const Window xid = fl_x11_xid(&window)) {
            X11::RequestFocus(fl_display, xid);
        }
    }
}

struct TIconPixels {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Rgba;
};

// MAINICON: a single 32-bit image in an icon file (a bottom-up BGRA bitmap below its
// header, then the 1-bit mask), as RGBA rows from the top; none when the resource is not
// of that kind.
TIconPixels ReadProgramIcon()
{
    TIconPixels icon;
    const auto file = FindEmbeddedResource("ICON/MAINICON");
    if (!file || file->size() < 22) {
        return icon;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
    auto u16 = [&](size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return static_cast<size_t>(u16(at) | static_cast<size_t>(u16(at + 2)) << 16); };
    const size_t offset = u32(18);
    if (u16(4) < 1 || offset + 40 > file->size()) {
        return icon;
    }
    const size_t header = u32(offset);
    const int width = static_cast<int>(u32(offset + 4));
    const int height = static_cast<int>(u32(offset + 8)) / 2;
    if (u16(offset + 14) != 32 || width <= 0 || height <= 0 ||
        offset + header + static_cast<size_t>(width) * height * 4 > file->size()) {
        return icon;
    }
    icon.Width = width;
    icon.Height = height;
    icon.Rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = bytes + offset + header + static_cast<size_t>(height - 1 - y) * width * 4;
        unsigned char* out = icon.Rgba.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return icon;
}

// The window takes a copy of the image: the toolkit's image object lives only for this
// call, so none of it is left to a static destructor after the program's entry returns.
void SetProgramIcon(Fl_Window& window)
{
    static const TIconPixels pixels = ReadProgramIcon();
    if (!pixels.Rgba.empty()) {
        const Fl_RGB_Image image(pixels.Rgba.data(), pixels.Width, pixels.Height, 4);
        window.icon(&image);
    }
}

// A toolkit window that tells when it was first drawn: the toolkit draws a window only once
// the window system has exposed it, and its own wait for that waits for ever.
class TDrawnWindow final : public Fl_Window {
public:
    using Fl_Window::Fl_Window;
    bool Drawn = false;

    void draw() override
    {
        Fl_Window::draw();
        Drawn = true;
    }
};

class TFormWindow final : public TWindow {
public:
    TFormWindow(const TWindowParams& params, TForm& form)
        : form_(form), activation_(form), caption_(ToDisplayUtf8(params.Caption)), className_(ToUtf8(params.ClassName)),
          window_(std::max(params.ClientWidth, 1), std::max(params.ClientHeight, 1))
    {
        window_.end();
        window_.label(caption_.c_str());
        window_.xclass(className_.c_str());
        window_.resizable(&window_);
        SetProgramIcon(window_);
        window_.callback(Closing, this);
    }

    ~TFormWindow() override
    {
        window_.hide();
        // The request would otherwise wait in the connection's buffer until something else
        // flushes it; at the program's end nothing may, and the window would only go with
        // the connection.
        if (OnWayland()) {
            wl_display_flush(fl_wl_display());
        } else if (fl_display != nullptr) {
            XFlush(fl_display);
        }
    }

    void Show(TWindowState state) override
    {
        window_.show();
        activation_.Start();
        if (state == TWindowState::wsMinimized) {
            window_.iconize();
            return;
        }
        // Focus is asked for a window on the screen; a window system that never shows it
        // holds the run no longer than the activation may take.
        while (!window_.Drawn && window_.shown() && activation_.Awaited()) {
            Fl::wait(activation_.Left().count());
            Fl::flush();
        }
        if (window_.Drawn && activation_.Awaited()) {
            RequestFocus(window_);
        }
    }

    void Hide() override { window_.hide(); }

    // The form window behind a toolkit window, found through its close callback.
    static TFormWindow* Of(Fl_Window* window)
    {
        return window != nullptr && window->callback() == Closing ? static_cast<TFormWindow*>(window->user_data())
                                                                  : nullptr;
    }

    // The window receiving input focus is its activation.
    void FocusReceived() { activation_.Received(); }

private:
    static void Closing(Fl_Widget*, void* data)
    {
        // Escape closes an FLTK window, but not a form; the window manager's close does.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
            return;
        }
        static_cast<TFormWindow*>(data)->form_.WindowCloseRequested();
    }

    TForm& form_;
    TFirstActivation activation_;
    std::string caption_;
    std::string className_;
    TDrawnWindow window_;
};

// The window's activation: on X11 the window system's focus, not the pointer's; on Wayland
// the toolkit's focus, which it gives for the compositor's activation (xdg-toplevel's
// activated state, tools/build-toolkit.sh) and for the keyboard's entering.
bool IsActivation(int event)
{
    if (event != FL_FOCUS) {
        return false;
    }
    if (OnWayland()) {
        return true;
    }
    return fl_xevent != nullptr && fl_xevent->type == FocusIn && fl_xevent->xfocus.detail != NotifyPointer;
}

int Dispatch(int event, Fl_Window* window)
{
    if (IsActivation(event)) {
        if (TFormWindow* form = TFormWindow::Of(window)) {
            const int handled = Fl::handle_(event, window);
            form->FocusReceived();
            return handled;
        }
    }
    return Fl::handle_(event, window);
}

// The stop sign of an error box: a red disc with a white cross.
class TStopIcon final : public Fl_Box {
public:
    TStopIcon(int x, int y, int size) : Fl_Box(x, y, size, size) {}

    void draw() override
    {
        const int size = w();
        fl_color(fl_rgb_color(0xD3, 0x2F, 0x2F));
        fl_pie(x(), y(), size, size, 0, 360);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID | FL_CAP_ROUND, std::max(2, size / 10));
        const int inset = size * 3 / 10;
        fl_line(x() + inset, y() + inset, x() + size - inset, y() + size - inset);
        fl_line(x() + size - inset, y() + inset, x() + inset, y() + size - inset);
        fl_line_style(0);
    }
};

} // namespace

std::unique_ptr<TWindow> CreateFormWindow(const TWindowParams& params, TForm& form)
{
    if (Toolkit() == TWindowSystem::Unavailable) {
        throw EOSError(ErrorText(X11::NoDisplayError()) + u".");
    }
    Fl::event_dispatch(Dispatch);
    return std::make_unique<TFormWindow>(params, form);
}

TWindowState StartupWindowState()
{
    // X11 has no show command for a new process: windows start in their normal state.
    return TWindowState::wsNormal;
}

namespace {

// While set, the toolkit's waits return at once.
void WakeLoop(void*) {}

} // namespace

void RunMessageLoop()
{
    while (!quitPosted) {
        if (Fl::wait() < 0) {
            break;
        }
    }
    quitPosted = false;
    Fl::remove_idle(WakeLoop);
}

void PostQuit()
{
    quitPosted = true;
    // Posted from a timeout's callback, the quit would wait in the toolkit's wait for the
    // next event, which may never come; with an idle callback set that wait returns at once.
    if (!Fl::has_idle(WakeLoop)) {
        Fl::add_idle(WakeLoop);
    }
}

int ShowMessageBox(const String& text, const String& caption, unsigned flags)
{
    constexpr int IDOK = 1;
    if (Toolkit() == TWindowSystem::Unavailable) {
        return 0;
    }
    const double scale = ScreenPixelsPerInch() / 96.0;
    auto scaled = [scale](int size) { return static_cast<int>(size * scale + 0.5); };

    // The toolkit reads "@" in a label as the start of a symbol's name: doubled, it is
    // drawn as itself (a path may hold one).
    std::string message;
    for (const char c : ToDisplayUtf8(text)) {
        message += c;
        if (c == '@') {
            message += '@';
        }
    }
    const std::string title = ToDisplayUtf8(caption);
    const bool stop = (flags & MB_ICONSTOP) != 0;
    if (stop) {
        // Whoever started the program from a terminal learns there, too, why nothing came of
        // the run: the same line as when no box can be shown, written before the box waits.
        WriteFailure(text, caption);
    }
    const int margin = scaled(12);
    const int iconSize = stop ? scaled(32) : 0;
    const int textX = margin + (stop ? iconSize + margin : 0);
    const int fontSize = scaled(14);
    const int buttonWidth = scaled(80);
    const int buttonHeight = scaled(26);

    // Long lines wrap at a readable width; the box grows downwards to hold them.
    fl_font(FL_HELVETICA, fontSize);
    int textWidth = scaled(420);
    int textHeight = 0;
    fl_measure(message.c_str(), textWidth, textHeight, 1);
    textWidth = std::max(textWidth, scaled(120));
    textHeight = std::max(textHeight, iconSize);
    const int width = textX + textWidth + margin;
    const int height = margin + textHeight + margin + buttonHeight + margin;

    Fl_Window box(width, height);
    box.label(title.c_str());
    box.xclass("Kadrix");
    SetProgramIcon(box);
    if (stop) {
        new TStopIcon(margin, margin, iconSize);
    }
    auto* textBox = new Fl_Box(textX, margin, textWidth, textHeight);
    textBox->copy_label(message.c_str());
    textBox->labelfont(FL_HELVETICA);
    textBox->labelsize(fontSize);
    textBox->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    auto* ok = new Fl_Return_Button(width - margin - buttonWidth, height - margin - buttonHeight, buttonWidth, buttonHeight,
                                    "OK");
    ok->labelsize(fontSize);
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    box.end();
    // Escape and the window manager's close dismiss the box as OK does.
    box.callback([](Fl_Widget* window, void*) { window->hide(); });
    // Over the primary monitor, where the user looks: a window placed by the window system
    // (or by none) would stand on the monitor at the origin, which may be another. Wayland
    // compositors place their clients' windows themselves.
    if (!OnWayland()) {
        const X11::TMonitor primary = X11::PrimaryMonitor(fl_display);
        box.position(primary.X + (primary.Width - width) / 2, primary.Y + (primary.Height - height) / 2);
    }
    box.set_modal();
    box.show();
    box.wait_for_expose();
    RequestFocus(box);
    ok->take_focus();
    while (box.shown()) {
        Fl::wait();
    }
    return IDOK;
}

int ScreenPixelsPerInch()
{
    // A Wayland compositor scales its clients' windows by their output's scale itself, and
    // the toolkit draws them at that scale: their sizes are the logical density's.
    if (OnWayland()) {
        return 96;
    }
    return X11::ResourcePixelsPerInch(X11::Connection());
}

} // namespace Vcl::Platform
