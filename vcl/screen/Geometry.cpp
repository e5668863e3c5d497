#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Vcl::Desktop {

TSize LogicalSize(const TOutputGeometry& output)
{
    if (output.Logical) {
        return {output.LogicalWidth, output.LogicalHeight};
    }
    const int scale = std::max(output.Scale, 1);
    return {output.Width / scale, output.Height / scale};
}

size_t PrimaryOutput(const std::vector<TOutputGeometry>& outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i) {
        const TOutputGeometry& output = outputs[i];
        const TSize size = LogicalSize(output);
        // In 64 bits: an output placed near INT_MAX or INT_MIN must not wrap round the origin.
        if (output.X <= 0 && output.Y <= 0 && static_cast<long long>(output.X) + size.Width > 0 &&
            static_cast<long long>(output.Y) + size.Height > 0) {
            return i;
        }
    }
    return 0;
}

bool Turned(int transform)
{
    return (transform & 1) != 0;
}

TSize SeenSize(const TOutputGeometry& output)
{
    return Turned(output.Transform) ? TSize{output.Height, output.Width} : TSize{output.Width, output.Height};
}

TPoint BufferPixel(int transform, TPoint seen, TSize seenSize)
{
    // The mirror comes first, then the quarter turns.
    const int seenX = transform >= 4 ? seenSize.Width - 1 - seen.X : seen.X;
    switch (transform & 3) {
    case 1:
        return {seen.Y, seenSize.Width - 1 - seenX};
    case 2:
        return {seenSize.Width - 1 - seenX, seenSize.Height - 1 - seen.Y};
    case 3:
        return {seenSize.Height - 1 - seen.Y, seenX};
    default:
        return {seenX, seen.Y};
    }
}

TArea ClipToSource(const TArea& requested, int width, int height)
{
    const int left = std::max(requested.X, 0);
    const int top = std::max(requested.Y, 0);
    // In 64 bits: a rectangle near INT_MAX must not wrap round into the source.
    const long long right = std::min<long long>(static_cast<long long>(requested.X) + requested.Width, width);
    const long long bottom = std::min<long long>(static_cast<long long>(requested.Y) + requested.Height, height);
    return {left, top, static_cast<int>(std::max<long long>(right - left, 0)),
            static_cast<int>(std::max<long long>(bottom - top, 0))};
}

TWorkspace WorkspaceOf(const std::vector<TOutputGeometry>& outputs, size_t primary)
{
    TWorkspace workspace;
    for (const TOutputGeometry& output : outputs) {
        const TSize size = LogicalSize(output);
        workspace.Monitors.push_back({{output.X, output.Y, size.Width, size.Height}, SeenSize(output)});
    }
    workspace.Primary = primary;
    return workspace;
}

std::optional<TWorkspaceCrop> PrimaryInPicture(const TWorkspace& workspace, TSize picture)
{
    if (workspace.Primary >= workspace.Monitors.size() || picture.Width <= 0 || picture.Height <= 0) {
        return std::nullopt;
    }
    // The workspace's bounds, in 64 bits: places and sizes are the compositor's numbers.
    long long left = std::numeric_limits<long long>::max();
    long long top = left;
    long long right = std::numeric_limits<long long>::min();
    long long bottom = right;
    for (const TWorkspaceMonitor& monitor : workspace.Monitors) {
        const TLayoutArea& area = monitor.Layout;
        if (area.Width <= 0 || area.Height <= 0) {
            continue;
        }
        left = std::min<long long>(left, area.X);
        top = std::min<long long>(top, area.Y);
        right = std::max(right, static_cast<long long>(area.X) + area.Width);
        bottom = std::max(bottom, static_cast<long long>(area.Y) + area.Height);
    }
    const TWorkspaceMonitor& primary = workspace.Monitors[workspace.Primary];
    if (primary.Layout.Width <= 0 || primary.Layout.Height <= 0) {
        return std::nullopt;
    }
    const long long layoutWidth = right - left;
    const long long layoutHeight = bottom - top;
    const double scale = static_cast<double>(picture.Width) / static_cast<double>(layoutWidth);
    // Each side of the picture is its layout size times the scale, rounded: the height may
    // miss by its own rounding and by the width's, carried over at the height's length.
    const double tolerance = 1.0 + 0.5 * static_cast<double>(layoutHeight) / static_cast<double>(layoutWidth);
    if (std::fabs(static_cast<double>(picture.Height) - static_cast<double>(layoutHeight) * scale) > tolerance) {
        return std::nullopt;
    }
    // An edge of the primary in the picture's pixels, rounded to the nearest as GNOME's stage
    // and KWin's workspace picture round a layout rectangle times the scale.
    const auto edge = [scale](long long units, int limit) {
        return static_cast<int>(std::clamp<long long>(std::llround(static_cast<double>(units) * scale), 0, limit));
    };
    const TLayoutArea& area = primary.Layout;
    const int x0 = edge(area.X - left, picture.Width);
    const int x1 = edge(static_cast<long long>(area.X) + area.Width - left, picture.Width);
    const int y0 = edge(area.Y - top, picture.Height);
    const int y1 = edge(static_cast<long long>(area.Y) + area.Height - top, picture.Height);
    TWorkspaceCrop crop;
    crop.Source = {x0, y0, x1 - x0, y1 - y0};
    if (crop.Source.Width <= 0 || crop.Source.Height <= 0) {
        return std::nullopt;
    }
    crop.Target = primary.Pixels.Width > 0 && primary.Pixels.Height > 0
                      ? primary.Pixels
                      : TSize{crop.Source.Width, crop.Source.Height};
    // At the primary's own scale its rectangle holds its own pixels; the rounding of its
    // edges may make it a pixel wider or narrower than its mode.
    const TSize target = crop.Target;
    if (std::abs(crop.Source.Width - target.Width) <= 1 && std::abs(crop.Source.Height - target.Height) <= 1 &&
        target.Width <= picture.Width && target.Height <= picture.Height) {
        crop.Source = {std::min(x0, picture.Width - target.Width), std::min(y0, picture.Height - target.Height),
                       target.Width, target.Height};
    }
    return crop;
}

namespace {

// The indices of the rectangles in their order left to right, then top to bottom.
template <typename T>
std::vector<size_t> PlaceOrder(const std::vector<T>& areas)
{
    std::vector<size_t> order(areas.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&areas](size_t a, size_t b) {
        return areas[a].X != areas[b].X ? areas[a].X < areas[b].X : areas[a].Y < areas[b].Y;
    });
    return order;
}

} // namespace

std::optional<size_t> OutputAtPlace(const std::vector<TArea>& monitors, size_t primary,
                                    const std::vector<TOutputGeometry>& outputs)
{
    if (monitors.size() != outputs.size() || primary >= monitors.size()) {
        return std::nullopt;
    }
    const std::vector<size_t> monitorOrder = PlaceOrder(monitors);
    const std::vector<size_t> outputOrder = PlaceOrder(outputs);
    for (size_t place = 0; place < monitorOrder.size(); ++place) {
        if (monitorOrder[place] == primary) {
            return outputOrder[place];
        }
    }
    return std::nullopt;
}

} // namespace Vcl::Desktop
