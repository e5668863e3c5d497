#include "Geometry.h"

#include <algorithm>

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
        if (output.X <= 0 && output.Y <= 0 && output.X + size.Width > 0 && output.Y + size.Height > 0) {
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

TArea PrimaryInWorkspace(const std::optional<TArea>& randrPrimary, const std::vector<TOutputGeometry>& outputs,
                         size_t primary)
{
    if (randrPrimary) {
        return *randrPrimary;
    }
    const TOutputGeometry& chosen = outputs[primary];
    int left = chosen.X;
    int top = chosen.Y;
    for (const TOutputGeometry& output : outputs) {
        left = std::min(left, output.X);
        top = std::min(top, output.Y);
    }
    const TSize size = LogicalSize(chosen);
    return {chosen.X - left, chosen.Y - top, size.Width, size.Height};
}

} // namespace Vcl::Desktop
