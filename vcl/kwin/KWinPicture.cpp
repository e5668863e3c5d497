/*
 * Checks the numbers KWin gives for its picture and turns its rows into bitmap rows.
 * ParseKWinMetadata is the gate: the byte counts and the pixel copy do their arithmetic without
 * checks of their own and rely on the positive sides and bounded stride it lets through.
 */
#include "KWinPicture.h"

#include <algorithm>
#include <climits>

namespace Vcl::KWin {

std::string ParseKWinMetadata(const std::map<std::string, long long>& numbers, TKWinPicture& picture)
{
    const auto number = [&numbers](const char* key, long long& value) {
        const auto found = numbers.find(key);
        if (found == numbers.end()) {
            return false;
        }
        value = found->second;
        return true;
    };
    long long format = 0;
    long long width = 0;
    long long height = 0;
    long long stride = 0;
    for (const auto& [key, value] : {std::pair{"format", &format}, std::pair{"width", &width},
                                     std::pair{"height", &height}, std::pair{"stride", &stride}}) {
        if (!number(key, *value)) {
            return std::string("its answer has no ") + key;
        }
    }
    switch (format) {
    case QImageRgb32:
    case QImageArgb32:
    case QImageArgb32Premultiplied:
    case QImageRgbx8888:
    case QImageRgba8888:
    case QImageRgba8888Premultiplied:
        break;
    default:
        return "the picture is in QImage format " + std::to_string(format) +
               ", which cannot be read (only the 32-bit ones: 4, 5, 6, 16, 17 and 18)";
    }
    // Checked before the stride, so that width * 4 cannot overflow; the bound of 536870911 pixels
    // also keeps a row's byte offset in KWinPixelsToBitmap within an int.
    if (width <= 0 || height <= 0 || width > INT_MAX / 4 || height > INT_MAX) {
        return "the picture's size " + std::to_string(width) + "x" + std::to_string(height) + " is not a screen's";
    }
    if (stride < width * 4) {
        return "the picture's rows of " + std::to_string(stride) + " bytes are too short for " +
               std::to_string(width) + " pixels";
    }
    if (stride > INT_MAX) {
        return "the picture's rows of " + std::to_string(stride) + " bytes are longer than a bitmap's can be";
    }
    // Assigned only once every check has passed, so a refused answer leaves picture as it was.
    picture = {format, static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride)};
    return {};
}

// Both below 2^62 for any picture ParseKWinMetadata takes (sides and stride below 2^31).
uint64_t KWinPictureBytes(const TKWinPicture& picture)
{
    // The last row counts without padding: 3x2 pixels in rows of 16 bytes give 1 * 16 + 12 = 28,
    // where KWinPipeBytes gives 32. A height of 0 would turn into a huge number here.
    return static_cast<uint64_t>(picture.Height - 1) * static_cast<uint64_t>(picture.Stride) +
           static_cast<uint64_t>(picture.Width) * 4;
}

uint64_t KWinPipeBytes(const TKWinPicture& picture)
{
    return static_cast<uint64_t>(picture.Height) * static_cast<uint64_t>(picture.Stride);
}

void KWinPixelsToBitmap(const TKWinPicture& picture, const uint8_t* pixels, int sourceX, int sourceY, int width,
                        int height, uint8_t* out, int outStride)
{
    const bool premultiplied =
        picture.Format == QImageArgb32Premultiplied || picture.Format == QImageRgba8888Premultiplied;
    // Where blue and red lie in the picture's pixel.
    const bool rgba = picture.Format == QImageRgbx8888 || picture.Format == QImageRgba8888 ||
                      picture.Format == QImageRgba8888Premultiplied;
    const int blue = rgba ? 2 : 0;
    const int red = rgba ? 0 : 2;
    for (int row = 0; row < height; ++row) {
        // Widened before multiplying, since a row's offset in a tall picture can pass an int's
        // range.
        const uint8_t* in = pixels + static_cast<ptrdiff_t>(sourceY + row) * picture.Stride + sourceX * 4;
        uint8_t* target = out + static_cast<ptrdiff_t>(row) * outStride;
        for (int column = 0; column < width; ++column, in += 4, target += 4) {
            const unsigned alpha = in[3];
            target[0] = in[blue];
            target[1] = in[1];
            target[2] = in[red];
            if (premultiplied && alpha != 0xFF) {
                for (int c = 0; c < 3; ++c) {
                    // Half of alpha is added to round to nearest: 64 at alpha 128 gives (16320 +
                    // 64) / 128 = 128. A channel above its alpha would pass 255 and is capped, and
                    // alpha 0 is handled apart to avoid dividing by zero.
                    target[c] = alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (target[c] * 255u + alpha / 2) / alpha));
                }
            }
            target[3] = 0xFF;
        }
    }
}

} // namespace Vcl::KWin
