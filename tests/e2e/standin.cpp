// A small program that behaves like kadrix.exe, or breaks one rule of it on request, so
// that the end-to-end checks can be shown to reject each kind of wrong behaviour.
// KADRIX_STANDIN_FAULT in the environment names the fault; any other value means behave.
#include <windows.h>

#include "reason_text.h"

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Set once at the start of wWinMain, before anything asks Fault about it.
std::wstring fault;

bool Fault(const wchar_t* name) { return fault == name; }

std::wstring LocaleValue(LCTYPE type)
{
    wchar_t buf[128] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 128);
    return buf;
}

// Follows the user's time settings, with hyphens because Windows allows no colon in a file name.
// With a 12-hour clock, no leading zero and the mark PM behind, 15:04:05 ends the name as "3-04-05
// PM".
std::wstring FileName(const SYSTEMTIME& t)
{
    wchar_t date[32];
    swprintf(date, 32, L"%04u-%02u-%02u-", t.wYear, t.wMonth, t.wDay);
    bool twelve = LocaleValue(LOCALE_ITIME) == L"0" && !Fault(L"name-24h");
    bool zero = LocaleValue(LOCALE_ITLZERO) == L"1" || Fault(L"name-24h");
    bool markBefore = LocaleValue(LOCALE_ITIMEMARKPOSN) == L"1";
    unsigned hour = t.wHour;
    std::wstring mark;
    if (twelve) {
        mark = LocaleValue(hour < 12 ? LOCALE_S1159 : LOCALE_S2359);
        // The mark is chosen from the 24-hour value, so it comes before this: 0 and 12 both become
        // 12, 13 becomes 1.
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    wchar_t clock[32];
    swprintf(clock, 32, zero ? L"%02u-%02u-%02u" : L"%u-%02u-%02u", hour, t.wMinute, t.wSecond);
    std::wstring time = clock;
    if (!mark.empty()) time = markBefore ? mark + L" " + time : time + L" " + mark;
    return date + time;
}

// Returns the primary screen as RGB rows from the top down, w * 3 bytes each with no padding,
// which is how Encode steps through them.
std::vector<unsigned char> Capture(int& w, int& h)
{
    w = GetSystemMetrics(SM_CXSCREEN);
    h = GetSystemMetrics(SM_CYSCREEN);
    int from = Fault(L"shift") ? 1 : 0;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w - from, h, screen, from, 0, SRCCOPY);
    // GDI may still hold the copy in its batch; the bits are read directly below, so it must be
    // done first.
    GdiFlush();
    // Rows in a DIB are padded to four bytes: 322 pixels take 966 bytes and a stride of 968.
    int stride = (w * 3 + 3) & ~3;
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = static_cast<unsigned char*>(bits) + size_t(y) * stride;
        unsigned char* dst = rgb.data() + size_t(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            bool swap = Fault(L"swap-rb");
            dst[3 * x + 0] = src[3 * x + (swap ? 0 : 2)];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + (swap ? 2 : 0)];
        }
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return rgb;
}

std::vector<unsigned char> Encode(const std::vector<unsigned char>& rgb, int w, int h)
{
    jpeg_compress_struct c = {};
    jpeg_error_mgr err = {};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    // Rows keep stepping by the full screen width below, so this cuts 16 columns off the right and
    // does not skew the picture.
    if (Fault(L"size")) w -= 16;
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space set before it, and resets quality and progression, so those come after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, Fault(L"quality") ? 75 : 90, TRUE);
    if (Fault(L"progressive")) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    int full = GetSystemMetrics(SM_CXSCREEN);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + size_t(c.next_scanline) * full * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer and its size are final once jpeg_finish_compress has run; libjpeg allocated it
    // with malloc, hence the free below.
    std::vector<unsigned char> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// A run that saved nothing ends with 1.
bool failed = false;

// Returns once the box is answered, so the caller shows the form after it. ReasonText strips the
// closing full stop, and one is put back.
void Fail(const std::wstring& path, DWORD code)
{
    failed = true;
    std::wstring text = L"Cannot create file \"" + path + L"\". " + ReasonText(code) + (Fault(L"text") ? L"" : L".");
    UINT style = Fault(L"icon") ? MB_ICONWARNING : MB_ICONSTOP;
    style |= Fault(L"buttons") ? MB_OKCANCEL : MB_OK;
    MessageBoxW(nullptr, text.c_str(), L"Kadrix", style);
}

// Writes the picture under NAME.jpg, or under the first free "NAME (n).jpg" when the name is
// taken. A failure to create it names folderError when the folder could not be made.
bool WriteAll(const std::wstring& name, const std::vector<unsigned char>& bytes, DWORD folderError)
{
    std::wstring path = name + L".jpg";
    HANDLE f = INVALID_HANDLE_VALUE;
    // Only a taken name moves on to the next number: NAME.jpg, NAME (2).jpg, NAME (3).jpg. Any
    // other error ends the loop, or a missing folder would keep it running.
    for (int n = 2;; ++n) {
        f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, Fault(L"replace") ? CREATE_ALWAYS : CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
        path = name + L" (" + std::to_wstring(n) + L").jpg";
    }
    if (f == INVALID_HANDLE_VALUE) {
        Fail(path, folderError && !Fault(L"reason-of-file") ? folderError : GetLastError());
        return false;
    }
    DWORD done = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(f);
    return true;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    static bool activated = false;
    switch (msg) {
    case WM_ACTIVATE:
        // The form closes itself the first time it is activated. The message is posted, not sent,
        // so that the showing finishes before the window goes.
        if (LOWORD(wp) != WA_INACTIVE && !activated && !Fault(L"stays-open")) {
            activated = true;
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeForm(HINSTANCE inst)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FormProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"TTfrmMain";
    RegisterClassW(&wc);
    // The client area is 322 by 103; AdjustWindowRect adds the frame and caption. Without
    // WS_VISIBLE the form stays hidden until ShowForm.
    RECT r = {0, 0, 322, 103};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowW(L"TTfrmMain", L"Kadrix", WS_OVERLAPPEDWINDOW, 40, 40, r.right - r.left,
        r.bottom - r.top, nullptr, nullptr, inst, nullptr);
}

void ShowForm(HWND form)
{
    ShowWindow(form, SW_SHOWNORMAL);
    UpdateWindow(form);
}

} // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int)
{
    wchar_t buf[256] = {};
    GetEnvironmentVariableW(L"KADRIX_STANDIN_FAULT", buf, 256);
    fault = buf;

    SYSTEMTIME now;
    GetLocalTime(&now);
    HWND form = MakeForm(inst);
    // These faults put the form on the screen before the capture, and so before any error box.
    if (Fault(L"window-first") || Fault(L"box-late")) {
        ShowForm(form);
        // Let the X server draw the window before the screen is read.
        GdiFlush();
        Sleep(300);
    }

    std::vector<wchar_t> module(32768);
    GetModuleFileNameW(nullptr, module.data(), Fault(L"max-path") ? MAX_PATH : DWORD(module.size()));
    std::wstring dir = module.data();
    dir.erase(dir.find_last_of(L'\\'));
    dir += L"\\screenshots";
    if (Fault(L"write-cwd")) {
        GetCurrentDirectoryW(DWORD(module.size()), module.data());
        dir = module.data();
    }
    DWORD mkdirError = CreateDirectoryW(dir.c_str(), nullptr) ? 0 : GetLastError();
    // A folder that is already there is no error. Any other failure is kept, and the write is
    // still tried so that Fail can name it.
    DWORD folderError = mkdirError == ERROR_ALREADY_EXISTS ? 0 : mkdirError;

    int w = 0, h = 0;
    std::vector<unsigned char> rgb = Capture(w, h);
    std::vector<unsigned char> jpeg = Encode(rgb, w, h);
    // mkdirError still holds ERROR_ALREADY_EXISTS, so this fault fails even when the folder is
    // there.
    if (mkdirError && Fault(L"mkdir-strict"))
        Fail(dir + L"\\" + FileName(now) + L".jpg", mkdirError);
    else if (WriteAll(dir + L"\\" + FileName(now), jpeg, folderError) && Fault(L"two-files")) {
        now.wSecond = (now.wSecond + 1) % 60;
        WriteAll(dir + L"\\" + FileName(now), jpeg, folderError);
    }

    // Comes after the write, so a box is answered before the form appears, unless a fault showed
    // it earlier.
    if (!Fault(L"no-window") && !IsWindowVisible(form)) ShowForm(form);
    // WM_DESTROY posts the quit message, so the loop below ends without a form being shown.
    if (Fault(L"no-window")) DestroyWindow(form);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (Fault(L"exit-code")) return 3;
    return failed && !Fault(L"failure-exit-0") ? 1 : 0;
}
