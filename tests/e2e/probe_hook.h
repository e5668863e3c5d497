#pragma once

#include <windows.h>

// The probe's message-only window that the hook posts to, named for the watched process so
// that probes running side by side under one wineserver don't hear each other.
inline constexpr const wchar_t* ProbeSinkClass = L"KadrixProbeSink";
inline constexpr const wchar_t* ProbeSinkNameFormat = L"kadrix-probe-%lu";

// Posted as ProbeShown or ProbeHidden plus the kind of window, with the window in wParam
// and its client width and height in lParam.
enum : UINT { ProbeOther, ProbeForm, ProbeBox };
inline constexpr UINT ProbeShown = WM_APP + 0x10;
inline constexpr UINT ProbeHidden = WM_APP + 0x20;

inline constexpr const char* ProbeHookProc = "KadrixProbeCallWndProc";
inline constexpr const wchar_t* ProbeHookDll = L"kadrix_probe_hook.dll";
