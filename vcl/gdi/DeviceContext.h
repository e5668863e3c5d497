#pragma once

// The Windows drawing interface's device contexts on a Linux desktop: the screen, read
// through the reader the desktop chose, and bitmaps in memory.

#include "../Graphics.h"
#include "../Platform.h"
#include "../WinApi.h"
#include "../desktop/ReaderChoice.h"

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
