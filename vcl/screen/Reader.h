#pragma once

// What a screen reader offers the desktop: one back-end's way to the primary monitor's
// pixels. A reader knows no other reader and nothing of the library's device contexts; the
// desktop (Screen.cpp) chooses one and hands it plain pixel targets.

#include "PixelTarget.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <system_error>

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
    // Copies the target's rectangle of the primary monitor into it. Nothing, or why the
    // screen cannot be read, in words decided where it failed (Platform::ErrorWithDetail).
    // May block on the screen's owner.
    virtual std::error_code Read(const TPixelTarget& target) = 0;
};

} // namespace Vcl::Desktop
