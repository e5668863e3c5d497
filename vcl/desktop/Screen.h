#pragma once

// The screen of a Linux desktop, read through whatever the session offers: a Wayland
// compositor (its own copy of an output, or the desktop portal's picture), or an X server.
// One reader serves the whole process. This is the one place that knows them all.

#include "../Graphics.h"
#include "../Platform.h"
#include "../WinApi.h"
#include "Reader.h"

namespace Vcl::Desktop {

// The session's reader, chosen on first use: the Wayland compositor that WAYLAND_DISPLAY
// names when it takes a connection, else the X server. Nothing, with the reason as the
// last error, when neither can be read.
TScreenReader* ScreenReader();
// The reader if one has been chosen, without choosing.
TScreenReader* ChosenScreenReader();

} // namespace Vcl::Desktop

// What the library's device-context handles stand for on a Linux desktop.
struct Vcl::Winapi::HDC__ {
    enum class TKind { Screen, Memory };
    TKind Kind = TKind::Memory;
    // Screen: the reader; its origin is the primary monitor's top-left corner.
    Desktop::TScreenReader* Reader = nullptr;
    // Memory: the bitmap selected into it.
    Platform::TBitmapStorage* Bitmap = nullptr;
    TPixelFormat Format = TPixelFormat::pf32bit;
    // Set when the bitmap's memory is the reader's.
    Desktop::TSharedPixels* Shared = nullptr;
    // Memory: the bitmap is not white yet (TBitmapStorage::Settle).
    bool WhitePending = false;
};
