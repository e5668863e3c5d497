#pragma once

// A rectangle of a PNG file, read into a pixel target: pictures that a desktop service
// hands over as files (the screenshot portal's).

#include "PixelTarget.h"

#include <string>

namespace Vcl::Desktop {

struct TPngResult {
    enum class TKind {
        Read,
        Unreadable,     // not a PNG that can be read, or no file at all
        OutsidePicture, // the rectangle does not lie within the picture
    };
    TKind Kind = TKind::Read;
    // What went wrong, in words: the file's name and the reason, or the rectangle and the
    // picture's size.
    std::string Detail;

    explicit operator bool() const { return Kind != TKind::Read; }
};

// Reads the target's rectangle of the picture (its pixels, top-left origin) into the
// target, which must be of 32 bits: blue, green, red and a spare byte of 0xFF, whatever
// kind of PNG it is (palette, grey, 16 bits, interlaced). The rectangle must lie wholly
// within the picture.
TPngResult ReadPngFile(const std::string& path, const TPixelTarget& target);

} // namespace Vcl::Desktop
