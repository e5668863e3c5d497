#pragma once

// The output layout in numbers alone: which output is the primary one, the sizes an
// output shows, where a turned or mirrored output keeps a pixel in its buffer, and which
// part of a picture a read takes. No protocol here, so that each reader's arithmetic is the
// same and can be tested without a display.

#include <cstddef>
#include <optional>
#include <vector>

namespace Vcl::Desktop {

// A rectangle: its top-left corner and its size.
struct TArea {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

struct TPoint {
    int X = 0;
    int Y = 0;
};

struct TSize {
    int Width = 0;
    int Height = 0;
};

// An output as a Wayland compositor describes it.
struct TOutputGeometry {
    int X = 0; // where the compositor places it, in the layout's logical units
    int Y = 0;
    int LogicalWidth = 0; // xdg-output's size, when Logical
    int LogicalHeight = 0;
    bool Logical = false;
    int Width = 0; // its current mode, in pixels
    int Height = 0;
    int Scale = 1;
    int Transform = 0; // wl_output's: quarter turns counter-clockwise in bits 0-1, mirrored in bit 2
};

// The output's size in the layout's units: xdg-output's logical size where it was given,
// else the mode divided by the scale.
TSize LogicalSize(const TOutputGeometry& output);

// Wayland has no primary flag: the output that holds the layout's origin, else the first
// one announced. Its index; the list must not be empty.
size_t PrimaryOutput(const std::vector<TOutputGeometry>& outputs);

// Whether the transform turns the output on its side (90 or 270 degrees, mirrored or not).
bool Turned(int transform);
// The size of the output as it is seen: its mode, turned on its side when Turned.
TSize SeenSize(const TOutputGeometry& output);
// Where the compositor's buffer, kept in the panel's own orientation, holds the pixel that
// is seen at `seen` on an output of `seenSize` under the transform.
TPoint BufferPixel(int transform, TPoint seen, TSize seenSize);

// The part of the rectangle that lies on a source of the given size; empty (no width or no
// height) when none does.
TArea ClipToSource(const TArea& requested, int width, int height);

// The primary monitor in a picture of the whole workspace whose top-left is the layout's
// (the desktop portal's): the X server's RandR primary where there is an X display (GNOME
// mirrors its primary monitor there), else the primary output's logical rectangle,
// relative to the layout's top-left.
TArea PrimaryInWorkspace(const std::optional<TArea>& randrPrimary, const std::vector<TOutputGeometry>& outputs,
                         size_t primary);

} // namespace Vcl::Desktop
