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

// A rectangle in the layout's units, where the compositor places its outputs. Not pixels:
// a monitor at scale 2 has twice as many pixels a side as it has layout units, and a
// picture of the whole workspace is painted at the greatest scale of any monitor.
struct TLayoutArea {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

// A monitor of the workspace: where it lies in the layout, and its own pixels (its mode,
// turned where the monitor is turned).
struct TWorkspaceMonitor {
    TLayoutArea Layout;
    TSize Pixels;
};

struct TWorkspace {
    std::vector<TWorkspaceMonitor> Monitors;
    size_t Primary = 0;
};

// The workspace as a Wayland compositor describes it: each output's logical place and
// size, its mode turned as the output is.
TWorkspace WorkspaceOf(const std::vector<TOutputGeometry>& outputs, size_t primary);

// Where the primary monitor lies in a picture of the whole workspace (the desktop
// portal's), and the size of the picture made of it.
struct TWorkspaceCrop {
    TArea Source; // in the picture's pixels
    TSize Target; // the primary's own pixels
    // The picture holds the primary at another scale than its own (a primary at 1 beside
    // a monitor at 2): its pixels come only resampled.
    bool Resampled() const { return Source.Width != Target.Width || Source.Height != Target.Height; }
};

// The primary's rectangle in a picture of `picture` pixels of the whole workspace, whose
// scale the picture itself gives: its width over the workspace's width in layout units.
// Nothing when the picture does not match the layout (its height at another scale than
// its width, or a workspace of no size).
std::optional<TWorkspaceCrop> PrimaryInPicture(const TWorkspace& workspace, TSize picture);

// The output that sits at the same place among `outputs` as the X server's primary
// monitor among its monitors (`monitors`, `primary` its index), counted left to right,
// then top to bottom: XWayland's RandR rectangles are in units of its own, which only
// keep the outputs' order. Nothing when the two lists do not match.
std::optional<size_t> OutputAtPlace(const std::vector<TArea>& monitors, size_t primary,
                                    const std::vector<TOutputGeometry>& outputs);

} // namespace Vcl::Desktop
