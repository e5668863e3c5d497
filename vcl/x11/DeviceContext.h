#pragma once

// What the library's device-context handles stand for on X11.

#include "../Platform.h"
#include "../WinApi.h"
#include "Display.h"

#include <X11/extensions/XShm.h>

namespace Vcl::Platform {

// A bitmap's pixels; in shared memory that the X server writes into directly when the
// bitmap is in the screen's format and the server is local.
class TX11Bitmap;

} // namespace Vcl::Platform

struct Vcl::Winapi::HDC__ {
    enum class TKind { Screen, Memory };
    TKind Kind = TKind::Memory;
    // Screen: the connection and the primary monitor, whose top-left is the origin.
    Display* Connection = nullptr;
    X11::TMonitor Origin;
    // Memory: the bitmap selected into it.
    Platform::TBitmapStorage* Bitmap = nullptr;
    TPixelFormat Format = TPixelFormat::pf32bit;
    // Set when the bitmap's memory is shared with the X server.
    const XShmSegmentInfo* Shared = nullptr;
};
