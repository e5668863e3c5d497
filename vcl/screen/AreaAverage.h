#pragma once

// A picture made smaller or larger by area averaging: each pixel of the new picture is the
// mean of the part of the old one that it covers, a pixel cut by its edge counted by the
// share it has. For a monitor that the desktop portal's picture holds only at another
// scale than its own. Pure arithmetic, fed one row at a time as a PNG gives them.

#include "Geometry.h"
#include "PixelTarget.h"

#include <cstdint>
#include <vector>

namespace Vcl::Desktop {

class TAreaAverage {
public:
    // From pictures of `source` to pictures of `target` pixels, both of 32-bit pixels (blue,
    // green, red, a spare byte). Of the target only the window's rectangle is made, written
    // at the window's bits; its spare bytes are 0xFF.
    TAreaAverage(TSize source, TSize target, const TPixelTarget& window);

    // The source's next row, rows from top to bottom. The target's rows are written as soon
    // as the source rows they cover are all in.
    void AddRow(const uint8_t* row);

private:
    struct TTap {
        int First = 0; // the first source column that the target column covers
        size_t Weights = 0; // where its weights begin in weights_
        int Count = 0;
    };

    void Finish(long long targetRow);

    TSize source_;
    TSize target_;
    TPixelTarget window_;
    std::vector<TTap> taps_; // one a column of the window
    std::vector<uint64_t> weights_;
    std::vector<uint64_t> row_; // the source row averaged across, three channels a column
    std::vector<uint64_t> sum_; // the target row being gathered
    long long sumRow_ = -1;
    long long next_ = 0;
};

} // namespace Vcl::Desktop
