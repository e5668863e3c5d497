// Our declarations come first: the system headers define some of their names as macros.
#include "../WinApi.h"

#include <windows.h>

namespace Vcl::Winapi {

HDC GetDC(HWND window)
{
    return reinterpret_cast<HDC>(::GetDC(reinterpret_cast<::HWND>(window)));
}

int ReleaseDC(HWND window, HDC dc)
{
    return ::ReleaseDC(reinterpret_cast<::HWND>(window), reinterpret_cast<::HDC>(dc));
}

bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rasterOperation)
{
    const BOOL done = ::BitBlt(reinterpret_cast<::HDC>(destination), x, y, width, height,
                               reinterpret_cast<::HDC>(source), sourceX, sourceY, rasterOperation);
    const DWORD error = ::GetLastError();
    // The pixels are read straight from the bitmap's memory next: finish batched drawing.
    GdiFlush();
    ::SetLastError(error);
    return done != FALSE;
}

int GetSystemMetrics(int index)
{
    return ::GetSystemMetrics(index);
}

int GetLastError()
{
    return static_cast<int>(::GetLastError());
}

void SetLastError(int code)
{
    ::SetLastError(static_cast<DWORD>(code));
}

} // namespace Vcl::Winapi
