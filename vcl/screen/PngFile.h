#pragma once

// A rectangle of a PNG file, read into a pixel target: pictures that a desktop service
// hands over as files (the screenshot portal's).

#include "Geometry.h"
#include "PixelTarget.h"

#include <functional>
#include <optional>
#include <string>

namespace Vcl::Desktop {

struct TPngResult {
    enum class TKind {
        Read,
        Unreadable,     // not a PNG that can be read, or no file at all
        OutsidePicture, // the rectangle does not lie within the picture
        Mismatched,     // the picture is not of the size its crop expects
    };
    TKind Kind = TKind::Read;
    // What went wrong, in words: the file's name and the reason, or the rectangle and the
    // picture's size.
    std::string Detail;

    explicit operator bool() const { return Kind != TKind::Read; }
};

// Which part of the picture a read takes and the size it comes out at, decided from the
// picture's size once its header is read; nothing, with the reason in `why`, when the
// picture is not one that the caller can place a crop in.
using TCropOf = std::function<std::optional<TWorkspaceCrop>(TSize picture, std::string& why)>;

// Reads the crop of the picture that `cropOf` chooses into the target, whose rectangle is
// one of the crop's target size (its top-left at 0,0), and which must be of 32 bits: blue,
// green, red and a spare byte of 0xFF, whatever kind of PNG it is (palette, grey, 16 bits,
// interlaced). A crop whose source and target sizes differ is resampled by area averaging.
// Only the crop's columns are converted, and no row below it is read.
TPngResult ReadPngFile(const std::string& path, const TCropOf& cropOf, const TPixelTarget& target);

// Reads the target's rectangle of the picture (its pixels, top-left origin) as it is. The
// rectangle must lie wholly within the picture.
TPngResult ReadPngFile(const std::string& path, const TPixelTarget& target);

} // namespace Vcl::Desktop
