// Our declarations come first: the system headers define some of their names as macros.
#include "../Forms.h"
#include "../Platform.h"
#include "Text.h"

#include <windows.h>

namespace Vcl::Platform {

namespace {

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

class TFormWindow final : public TWindow {
public:
    TFormWindow(const TWindowParams& params, TForm& form) : form_(form)
    {
        RegisterClassOnce(params.ClassName);

        const DWORD style = WS_OVERLAPPEDWINDOW;
        const DWORD exStyle = params.TaskbarButton ? WS_EX_APPWINDOW : 0;
        RECT bounds{0, 0, params.ClientWidth, params.ClientHeight};
        AdjustWindowRectEx(&bounds, style, FALSE, exStyle);
        handle_ = CreateWindowExW(exStyle, Wide(params.ClassName), Wide(params.Caption), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr,
                                  nullptr, Instance(), this);
        if (handle_ == nullptr) {
            throw EOSError(u"Error creating window. " + SysErrorMessage(static_cast<int>(GetLastError())));
        }
    }

    ~TFormWindow() override
    {
        if (handle_ != nullptr) {
            SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
            DestroyWindow(handle_);
        }
    }

    void Show(TWindowState state) override
    {
        int command = SW_SHOWNORMAL;
        if (state == TWindowState::wsMaximized) {
            command = SW_SHOWMAXIMIZED;
        } else if (state == TWindowState::wsMinimized) {
            command = SW_SHOWMINNOACTIVE;
        }
        ShowWindow(handle_, command);
        if (command == SW_SHOWNORMAL || command == SW_SHOWMAXIMIZED) {
            SetForegroundWindow(handle_);
        }
    }

    void Hide() override { ShowWindow(handle_, SW_HIDE); }

private:
    static void RegisterClassOnce(const String& className)
    {
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        if (GetClassInfoExW(Instance(), Wide(className), &existing)) {
            return;
        }
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = Instance();
        windowClass.hIcon = LoadIconW(Instance(), L"MAINICON");
        windowClass.hIconSm = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                                            GetSystemMetrics(SM_CXSMICON),
                                                            GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = Wide(className);
        if (RegisterClassExW(&windowClass) == 0) {
            throw EOSError(u"Error creating window class. " + SysErrorMessage(static_cast<int>(GetLastError())));
        }
    }

    // One procedure for every form window; it finds its object through GWLP_USERDATA.
    static LRESULT CALLBACK WindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* window = reinterpret_cast<TFormWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
        if (window != nullptr) {
            switch (message) {
            case WM_ACTIVATE:
                if (LOWORD(wParam) != WA_INACTIVE) {
                    window->form_.WindowActivated();
                }
                break;
            case WM_CLOSE:
                // The form decides; the window stays until the program ends.
                window->form_.WindowCloseRequested();
                return 0;
            default:
                break;
            }
        }
        return DefWindowProcW(handle, message, wParam, lParam);
    }

    TForm& form_;
    HWND handle_ = nullptr;
};

} // namespace

std::unique_ptr<TWindow> CreateFormWindow(const TWindowParams& params, TForm& form)
{
    return std::make_unique<TFormWindow>(params, form);
}

TWindowState StartupWindowState()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0) {
        if (startup.wShowWindow == SW_SHOWMAXIMIZED) {
            return TWindowState::wsMaximized;
        }
        if (startup.wShowWindow == SW_SHOWMINNOACTIVE) {
            return TWindowState::wsMinimized;
        }
    }
    return TWindowState::wsNormal;
}

void RunMessageLoop()
{
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void PostQuit()
{
    PostQuitMessage(0);
}

int ShowMessageBox(const String& text, const String& caption, unsigned flags)
{
    // Where no window can be made (Wine with no display driver) the box's dialog fails and
    // Wine answers -1: that box was never seen.
    const int button = MessageBoxW(GetActiveWindow(), Wide(text), Wide(caption), flags);
    return button > 0 ? button : 0;
}

std::string LoadFormResource(const std::string& className)
{
    const String name = FromUtf8(className);
    const HRSRC resource = FindResourceW(nullptr, Wide(name), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    const HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        throw EReadError(u"Resource " + name + u" not found");
    }
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, resource));
}

int ScreenPixelsPerInch()
{
    const HDC screen = ::GetDC(nullptr);
    if (screen == nullptr) {
        return 96;
    }
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return pixelsPerInch > 0 ? pixelsPerInch : 96;
}

} // namespace Vcl::Platform
