#pragma once

// The few calls of the Windows drawing interface that the program makes, with each
// platform's code behind them. Platform code includes this before any system header:
// the system headers define some of these names as macros.

#include "WinTypes.h"

#include <cstdint>

namespace Vcl::Winapi {

inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// A context for the whole screen (window 0), its origin at the primary monitor's top-left.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Copies pixels between contexts; the result tells whether the system did it, and
// GetLastError why not. Reading the screen may wait on whoever owns it (a Wayland
// compositor copies the output when it next draws it, a desktop portal may ask the user
// first) and may be refused for a reason of permission: a secure desktop, a user who
// says no, a compositor that lets no program read the screen.
bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rasterOperation);
int GetSystemMetrics(int index);
int GetLastError();
void SetLastError(int code);

// Gives a screen context back when it goes out of scope.
class TScreenDCRelease {
public:
    TScreenDCRelease(HWND window, HDC dc) : window_(window), dc_(dc) {}
    TScreenDCRelease(const TScreenDCRelease&) = delete;
    TScreenDCRelease& operator=(const TScreenDCRelease&) = delete;
    ~TScreenDCRelease() { ReleaseDC(window_, dc_); }

private:
    HWND window_;
    HDC dc_;
};

} // namespace Vcl::Winapi
