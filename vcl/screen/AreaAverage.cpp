/*
 * Resamples a picture in a single pass from top to bottom, holding one target row of sums at a
 * time. The constructor works out the column weights once; AddRow applies them across a source
 * row, then adds the result, weighted by height, to the target rows it touches, and Finish divides
 * and writes each completed one. Rows carry no number, so they must come in order, none left out.
 */
#include "AreaAverage.h"

#include <algorithm>

namespace Vcl::Desktop {

// Lengths are counted in units that make every edge whole: a source pixel of column i spans
// [i * target, (i + 1) * target), a target pixel of column x spans [x * source, (x + 1) *
// source), and a target pixel's weights add up to the source's size. So the arithmetic is in
// integers and exact.
TAreaAverage::TAreaAverage(TSize source, TSize target, const TPixelTarget& window)
    : source_(source), target_(target), window_(window)
{
    const long long sw = source.Width;
    const long long tw = target.Width;
    for (int x = window.X; x < window.X + window.Width; ++x) {
        const long long left = x * sw;
        const long long right = left + sw;
        TTap tap;
        // For 3 columns made into 2, column 0 gets weights 2 and 1 from First 0, column 1 gets 1
        // and 2 from First 1.
        tap.First = static_cast<int>(left / tw);
        // An index, not a pointer: weights_ may move as it grows.
        tap.Weights = weights_.size();
        for (long long i = tap.First; i * tw < right && i < sw; ++i) {
            weights_.push_back(static_cast<uint64_t>(std::min(right, (i + 1) * tw) - std::max(left, i * tw)));
            ++tap.Count;
        }
        taps_.push_back(tap);
    }
    row_.resize(taps_.size() * 3);
    sum_.resize(taps_.size() * 3);
}

void TAreaAverage::AddRow(const uint8_t* row)
{
    const long long sh = source_.Height;
    const long long th = target_.Height;
    const long long top = next_ * th;
    const long long bottom = top + th;
    ++next_;
    const long long firstInWindow = window_.Y;
    const long long endOfWindow = static_cast<long long>(window_.Y) + window_.Height;
    bool across = false;
    // One source row can feed several target rows: with 3 rows made into 2, row 1 spans 2 to 4 and
    // gives 1 to each.
    for (long long ty = top / sh; ty * sh < bottom && ty < th; ++ty) {
        if (ty < firstInWindow || ty >= endOfWindow) {
            continue;
        }
        // Done at most once a source row, and not at all for rows outside the window.
        if (!across) {
            for (size_t t = 0; t < taps_.size(); ++t) {
                const TTap& tap = taps_[t];
                uint64_t blue = 0;
                uint64_t green = 0;
                uint64_t red = 0;
                const uint8_t* pixel = row + static_cast<size_t>(tap.First) * 4;
                for (int k = 0; k < tap.Count; ++k, pixel += 4) {
                    const uint64_t weight = weights_[tap.Weights + k];
                    blue += pixel[0] * weight;
                    green += pixel[1] * weight;
                    red += pixel[2] * weight;
                }
                row_[t * 3] = blue;
                row_[t * 3 + 1] = green;
                row_[t * 3 + 2] = red;
            }
            across = true;
        }
        if (ty != sumRow_) {
            std::fill(sum_.begin(), sum_.end(), 0);
            sumRow_ = ty;
        }
        const uint64_t weight = static_cast<uint64_t>(std::min(bottom, (ty + 1) * sh) - std::max(top, ty * sh));
        for (size_t i = 0; i < sum_.size(); ++i) {
            sum_[i] += row_[i] * weight;
        }
        // The last source row ends exactly where the last target row does, so that one is finished
        // too.
        if ((ty + 1) * sh <= bottom) {
            Finish(ty);
        }
    }
}

void TAreaAverage::Finish(long long targetRow)
{
    // The weights of both directions multiplied; adding half of it rounds to nearest, so with 9, a
    // sum of 13 gives 1 and 14 gives 2.
    const uint64_t whole = static_cast<uint64_t>(source_.Width) * static_cast<uint64_t>(source_.Height);
    uint8_t* out = window_.Row(static_cast<int>(targetRow - window_.Y));
    for (size_t t = 0; t < taps_.size(); ++t, out += 4) {
        out[0] = static_cast<uint8_t>((sum_[t * 3] + whole / 2) / whole);
        out[1] = static_cast<uint8_t>((sum_[t * 3 + 1] + whole / 2) / whole);
        out[2] = static_cast<uint8_t>((sum_[t * 3 + 2] + whole / 2) / whole);
        out[3] = 0xFF;
    }
    sumRow_ = -1;
}

} // namespace Vcl::Desktop
