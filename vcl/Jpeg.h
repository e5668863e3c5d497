#pragma once

#include "Graphics.h"

#include <cstdint>
#include <vector>

namespace Vcl {

class EJPEG : public Exception { using Exception::Exception; };

// A JPEG picture made from a bitmap with libjpeg: baseline JFIF, YCbCr with 2x2 chroma
// subsampling, the standard tables scaled to the quality.
class TJPEGImage : public TGraphic {
public:
    TJPEGImage();

    int CompressionQuality;

    int Width() const override { return bitmap_.Width(); }
    int Height() const override { return bitmap_.Height(); }

    // Takes the bitmap's picture, sharing its pixels; drops any encoded data.
    void Assign(const TBitmap& source);
    // Encodes the picture into the in-memory JPEG data. Raises EJPEG "JPEG error #%d" with
    // the library's message code, or EOutOfMemory.
    void Compress();
    const std::vector<uint8_t>& Data() const { return data_; }

    // Hands the encoded data over in one write when they are held; otherwise encodes
    // straight into the stream (keeping nothing), which then may have received part of the
    // picture when the encoding fails.
    void SaveToStream(TStream& stream);
    // Creates the file (or replaces one of the same name) and saves into it. When the
    // data cannot all be written the file is removed rather than left truncated.
    void SaveToFile(const String& fileName);

private:
    // Encodes into DATA (appended) or into STREAM, whichever is given.
    void Encode(std::vector<uint8_t>* data, TStream* stream);

    TBitmap bitmap_;
    std::vector<uint8_t> data_;
    bool encoded_ = false;
};

} // namespace Vcl
