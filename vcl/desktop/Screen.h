#pragma once

// The screen of a Linux desktop, read through whatever the session offers: a Wayland
// compositor, or an X server. One reader serves the whole process.

#include "../Graphics.h"
#include "../Platform.h"
#include "../WinApi.h"
#include "PixelTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace Vcl::Desktop {

class TScreenReader {
public:
    virtual ~TScreenReader() = default;
    // The primary monitor's size in pixels.
    virtual int Width() = 0;
    virtual int Height() = 0;
    // The screen's pixels in the library's terms, when a bitmap can hold them as they are.
    virtual std::optional<TPixelFormat> Format() = 0;
    // Memory of the given size for a bitmap in the screen's format; nothing when the reader
    // has none to offer and the bitmap takes ordinary memory.
    virtual std::unique_ptr<TSharedPixels> SharePixels(size_t size) = 0;
    // Copies width × height pixels at (sourceX, sourceY) of the primary monitor into the
    // target's bitmap at (x, y), the rectangle already clipped to the bitmap. False, with the
    // reason as the last error, when the screen cannot be read. May block on the screen's
    // owner.
    virtual bool Read(Winapi::HDC__& target, int x, int y, int width, int height, int sourceX, int sourceY) = 0;
};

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
};
