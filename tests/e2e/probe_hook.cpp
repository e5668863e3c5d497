// Loaded into the watched program by the probe's thread hook. It tells the probe, by a posted
// message, each time a top-level window of that thread is shown or hidden: the posts keep the
// program's order, and a form that is visible for a moment is not missed.
#include <windows.h>

#include "probe_hook.h"

namespace {

UINT KindOf(HWND hwnd)
{
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (!lstrcmpW(cls, L"TTfrmMain")) return ProbeForm;
    if (!lstrcmpW(cls, L"#32770")) return ProbeBox;
    return ProbeOther;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK KadrixProbeCallWndProc(int code, WPARAM wp, LPARAM lp)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lp);
        if (m->message == WM_WINDOWPOSCHANGED && GetAncestor(m->hwnd, GA_PARENT) == GetDesktopWindow()) {
            const WINDOWPOS* pos = reinterpret_cast<const WINDOWPOS*>(m->lParam);
            UINT what = (pos->flags & SWP_SHOWWINDOW) ? ProbeShown : (pos->flags & SWP_HIDEWINDOW) ? ProbeHidden : 0;
            wchar_t sinkName[32];
            wsprintfW(sinkName, ProbeSinkNameFormat, GetCurrentProcessId());
            HWND sink = what ? FindWindowExW(HWND_MESSAGE, nullptr, ProbeSinkClass, sinkName) : nullptr;
            if (sink) {
                RECT client = {};
                GetClientRect(m->hwnd, &client);
                PostMessageW(sink, what + KindOf(m->hwnd), reinterpret_cast<WPARAM>(m->hwnd),
                    MAKELPARAM(client.right, client.bottom));
            }
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}
