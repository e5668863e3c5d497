#pragma once

// The library's own handle types for the drawing interface the program uses. Each platform
// maps them onto its own handles.
namespace Vcl::Winapi {
struct HDC__;
struct HWND__;
using HDC = HDC__*;
using HWND = HWND__*;
} // namespace Vcl::Winapi
