// Starts a program under the same Wine and watches its top-level windows from the Windows
// side: a message box, which it reads and answers with the box's first button, and the main
// form. The form may be visible for only a few milliseconds before it closes itself, too
// short for X-side tools and for polling when the machine is busy; so a thread hook inside
// the program (probe_hook.cpp) reports each show and hide, in the program's own order.
// Polling reads what the hook cannot: the box's text, icon and buttons, the form's caption.
// (A window-event hook would need no DLL, but Wine 8 sends it no EVENT_OBJECT_SHOW.)
//
// probe [--timeout-ms N] [--reason] [--folder-reason] EXE
// Prints key=value lines. --reason also prints the system's text for why a file cannot be
// created in the "screenshots" folder beside EXE, as the program should report it;
// --folder-reason the same for why that folder cannot be made.
#include <windows.h>

#include "reason_text.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "probe_hook.h"

namespace {

constexpr int MessageTextId = 0xFFFF;
// Windows numbers the box's icon control 0x14; Wine's box template uses stc1.
constexpr int MessageIconId = 0x14;
constexpr int WineMessageIconId = 0x440;

std::string Utf8(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s) {
        if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02X", unsigned(c));
            out += esc;
            continue;
        }
        wchar_t one[2] = {c, 0};
        char buf[8];
        int n = WideCharToMultiByte(CP_UTF8, 0, one, 1, buf, sizeof buf, nullptr, nullptr);
        out.append(buf, n > 0 ? n : 0);
    }
    return out;
}

void Put(const char* key, const std::string& value)
{
    std::string line = std::string(key) + "=" + value + "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), DWORD(line.size()), &done, nullptr);
}

void Put(const char* key, long long value) { Put(key, std::to_string(value)); }

std::wstring ClassOf(HWND hwnd)
{
    wchar_t buf[256] = {};
    GetClassNameW(hwnd, buf, 256);
    return buf;
}

std::wstring TextOf(HWND hwnd)
{
    int n = GetWindowTextLengthW(hwnd);
    std::wstring s(size_t(n) + 1, L'\0');
    s.resize(GetWindowTextW(hwnd, s.data(), n + 1));
    return s;
}

// Which system icon the box's icon control shows. Icon handles are private to each process
// under Wine, so the control's pixels are compared with the candidates drawn here on the
// dialog's background. Empty while the control is not painted yet.
std::string IconOf(HWND icon)
{
    RECT r;
    if (!icon || !IsWindowVisible(icon) || !GetWindowRect(icon, &r)) return "none";
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return "none";

    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP shown = CreateCompatibleBitmap(screen, w, h);
    HBITMAP drawn = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, shown);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    std::vector<COLORREF> onScreen;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) onScreen.push_back(GetPixel(mem, x, y));

    struct Candidate { const char* name; LPCWSTR id; };
    const Candidate candidates[] = {
        {"hand", IDI_HAND}, {"exclamation", IDI_EXCLAMATION}, {"asterisk", IDI_ASTERISK},
        {"question", IDI_QUESTION}, {"application", IDI_APPLICATION}};
    std::string found;
    SelectObject(mem, drawn);
    for (const Candidate& c : candidates) {
        RECT all = {0, 0, w, h};
        FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
        DrawIconEx(mem, 0, 0, LoadIconW(nullptr, c.id), w, h, 0, nullptr, DI_NORMAL);
        size_t same = 0, i = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) same += GetPixel(mem, x, y) == onScreen[i++];
        if (same == onScreen.size()) {
            found = c.name;
            break;
        }
    }
    SelectObject(mem, old);
    DeleteObject(shown);
    DeleteObject(drawn);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return found;
}

struct Observation {
    DWORD pid = 0;
    ULONGLONG start = 0;

    // The first showing of each kind of window, in order: "box form" when the box came first.
    std::string shownOrder;
    bool boxShown = false;

    std::vector<HWND> boxes;
    std::string boxCaption, boxText, boxIcon, boxButtons;
    long long boxMs = -1;

    std::vector<HWND> forms;
    std::string formCaption;
    long long formShownMs = -1, formGoneMs = -1;
    long long clientW = -1, clientH = -1;

    long long Ms() const { return static_cast<long long>(GetTickCount64() - start); }
};

Observation obs;

bool Ours(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid == obs.pid;
}

template <class T> bool Contains(const std::vector<T>& v, const T& x)
{
    for (const T& y : v)
        if (y == x) return true;
    return false;
}

void BoxShown()
{
    if (obs.boxShown) return;
    obs.boxShown = true;
    obs.shownOrder += obs.shownOrder.empty() ? "box" : " box";
}

void FormShown()
{
    if (obs.formShownMs >= 0) return;
    obs.formShownMs = obs.Ms();
    obs.shownOrder += obs.shownOrder.empty() ? "form" : " form";
}

void FormGone()
{
    if (obs.formShownMs >= 0 && obs.formGoneMs < 0) obs.formGoneMs = obs.Ms();
}

void ReadForm(HWND form)
{
    if (!IsWindow(form)) return;
    std::wstring caption = TextOf(form);
    if (!caption.empty()) obs.formCaption = Utf8(caption);
}

struct Button { HWND hwnd; std::wstring text; };

BOOL CALLBACK CollectButton(HWND child, LPARAM lp)
{
    if (ClassOf(child) == L"Button" && IsWindowVisible(child))
        reinterpret_cast<std::vector<Button>*>(lp)->push_back({child, TextOf(child)});
    return TRUE;
}

void Answer(HWND box)
{
    std::vector<Button> buttons;
    EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&buttons));
    if (buttons.empty()) {
        PostMessageW(box, WM_CLOSE, 0, 0);
        return;
    }
    HWND button = buttons.front().hwnd;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), LPARAM(button));
}

// A box is read once it is visible: before that its controls may still be set up.
void ReadBox(HWND box)
{
    BoxShown();
    obs.boxes.push_back(box);
    obs.boxMs = obs.Ms();
    obs.boxCaption = Utf8(TextOf(box));
    obs.boxText = Utf8(TextOf(GetDlgItem(box, MessageTextId)));

    std::vector<Button> buttons;
    EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&buttons));
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (i) obs.boxButtons += '|';
        obs.boxButtons += Utf8(buttons[i].text);
    }

    // The icon control paints after the box is shown; give it a bounded while.
    HWND icon = GetDlgItem(box, MessageIconId);
    if (!icon) icon = GetDlgItem(box, WineMessageIconId);
    for (ULONGLONG until = GetTickCount64() + 2000;;) {
        obs.boxIcon = IconOf(icon);
        if (!obs.boxIcon.empty() || GetTickCount64() > until) break;
        Sleep(20);
    }
    if (obs.boxIcon.empty()) obs.boxIcon = "other";
}

BOOL CALLBACK Visit(HWND hwnd, LPARAM)
{
    if (!Ours(hwnd)) return TRUE;
    std::wstring cls = ClassOf(hwnd);
    bool visible = IsWindowVisible(hwnd);
    if (cls == L"TTfrmMain") {
        if (!Contains(obs.forms, hwnd)) obs.forms.push_back(hwnd);
        ReadForm(hwnd);
        if (visible) FormShown();
        // Seen here before the hook's report of it (which, on a busy machine, Wine was seen
        // never to deliver): its client size is read while it is on the screen.
        if (visible && obs.clientW < 0) {
            RECT client = {};
            if (GetClientRect(hwnd, &client)) {
                obs.clientW = client.right;
                obs.clientH = client.bottom;
            }
        }
    } else if (cls == L"#32770" && visible && !Contains(obs.boxes, hwnd)) {
        ReadBox(hwnd);
        Answer(hwnd);
    }
    return TRUE;
}

void Scan()
{
    EnumWindows(Visit, 0);
    bool visible = false;
    for (HWND form : obs.forms)
        if (IsWindow(form) && IsWindowVisible(form)) visible = true;
    if (!visible) FormGone();
}

void OnHook(const MSG& msg)
{
    HWND hwnd = reinterpret_cast<HWND>(msg.wParam);
    if (msg.message == ProbeShown + ProbeBox) BoxShown();
    if (msg.message == ProbeShown + ProbeForm) {
        if (!Contains(obs.forms, hwnd)) obs.forms.push_back(hwnd);
        FormShown();
        ReadForm(hwnd);
        obs.clientW = LOWORD(msg.lParam);
        obs.clientH = HIWORD(msg.lParam);
    }
    if (msg.message == ProbeHidden + ProbeForm) FormGone();
}

std::wstring FullPath(const wchar_t* path)
{
    std::vector<wchar_t> buf(32768);
    DWORD n = GetFullPathNameW(path, DWORD(buf.size()), buf.data(), nullptr);
    return std::wstring(buf.data(), n);
}

// The error a program meets when it creates a file in "screenshots" beside the exe.
void PutCreateReason(const std::wstring& exe)
{
    std::wstring file = exe.substr(0, exe.find_last_of(L'\\')) + L"\\screenshots\\probe-reason.jpg";
    HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        CloseHandle(f);
        DeleteFileW(file.c_str());
        Put("create_reason", "<none: creating the file works>");
        return;
    }
    DWORD code = GetLastError();
    Put("create_error", static_cast<long long>(code));
    Put("create_reason", Utf8(ReasonText(code)));
}

// The error a program meets when it makes the folder "screenshots" beside the exe.
void PutFolderReason(const std::wstring& exe)
{
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\')) + L"\\screenshots";
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
        RemoveDirectoryW(folder.c_str());
        Put("folder_reason", "<none: making the folder works>");
        return;
    }
    DWORD code = GetLastError();
    Put("folder_error", static_cast<long long>(code));
    Put("folder_reason", Utf8(ReasonText(code)));
}

// Hooks the program's first thread before it runs; the hook posts to a window named for it.
bool Hook(const PROCESS_INFORMATION& pi)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = ProbeSinkClass;
    RegisterClassW(&wc);
    wchar_t sinkName[32];
    swprintf(sinkName, 32, ProbeSinkNameFormat, pi.dwProcessId);
    if (!CreateWindowW(ProbeSinkClass, sinkName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr))
        return false;

    std::vector<wchar_t> self(32768);
    GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    std::wstring dllPath = self.data();
    dllPath = dllPath.substr(0, dllPath.find_last_of(L'\\') + 1) + ProbeHookDll;
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    FARPROC proc = dll ? GetProcAddress(dll, ProbeHookProc) : nullptr;
    return proc && SetWindowsHookExW(WH_CALLWNDPROC, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(proc)), dll, pi.dwThreadId);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD timeoutMs = 60000;
    bool reason = false;
    bool folderReason = false;
    int i = 1;
    for (; i < argc && argv[i][0] == L'-'; ++i) {
        std::wstring a = argv[i];
        if (a == L"--timeout-ms" && i + 1 < argc) timeoutMs = wcstoul(argv[++i], nullptr, 10);
        else if (a == L"--reason") reason = true;
        else if (a == L"--folder-reason") folderReason = true;
    }
    if (i + 1 != argc) {
        fprintf(stderr, "usage: probe [--timeout-ms N] [--reason] [--folder-reason] EXE\n");
        return 2;
    }
    std::wstring exe = FullPath(argv[i]);
    Put("exe", Utf8(exe));

    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
        Put("started", 0);
        Put("start_error", static_cast<long long>(GetLastError()));
        return 1;
    }
    obs.pid = pi.dwProcessId;
    if (!Hook(pi)) {
        TerminateProcess(pi.hProcess, 98);
        Put("started", 0);
        Put("hook_error", static_cast<long long>(GetLastError()));
        return 1;
    }
    Put("started", 1);
    obs.start = GetTickCount64();
    ResumeThread(pi.hThread);

    bool timedOut = false;
    for (;;) {
        bool exited = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) OnHook(msg);
        Scan();
        if (exited) break;
        if (obs.Ms() > static_cast<long long>(timeoutMs)) {
            timedOut = true;
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
        MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 1, QS_POSTMESSAGE);
    }

    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    Put("timed_out", timedOut);
    Put("exit_code", static_cast<long long>(code));
    Put("shown_order", obs.shownOrder);
    Put("box_count", static_cast<long long>(obs.boxes.size()));
    if (!obs.boxes.empty()) {
        Put("box_caption", obs.boxCaption);
        Put("box_text", obs.boxText);
        Put("box_icon", obs.boxIcon);
        Put("box_buttons", obs.boxButtons);
        Put("box_ms", obs.boxMs);
    }
    Put("form_count", static_cast<long long>(obs.forms.size()));
    Put("form_shown_ms", obs.formShownMs);
    Put("form_gone_ms", obs.formGoneMs);
    Put("form_caption", obs.formCaption);
    Put("form_client", std::to_string(obs.clientW) + "x" + std::to_string(obs.clientH));
    if (reason) PutCreateReason(exe);
    if (folderReason) PutFolderReason(exe);
    return 0;
}
