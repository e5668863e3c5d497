#pragma once

// The picture that KWin's screenshot interface (org.kde.KWin.ScreenShot2) writes into a
// pipe: raw rows of a QImage, described by the call's answer. Pure functions, without D-Bus.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Vcl::KWin {

// QImage's formats that a screenshot comes in. The first three hold a pixel as a 32-bit
// 0xAARRGGBB, in memory blue, green, red, alpha; the last three (which newer KWin reads its
// frame buffer into) red, green, blue, alpha in memory.
enum TQImageFormat : long long {
    QImageRgb32 = 4,                  // alpha always 0xFF
    QImageArgb32 = 5,                 // straight alpha
    QImageArgb32Premultiplied = 6,    // channels multiplied by alpha
    QImageRgbx8888 = 16,
    QImageRgba8888 = 17,
    QImageRgba8888Premultiplied = 18,
};

struct TKWinPicture {
    long long Format = 0;
    int Width = 0;
    int Height = 0;
    int Stride = 0; // bytes from one row to the next
};

// The picture that the answer's numeric entries (format, width, height, stride) describe.
// Empty, or what is wrong with them in words.
std::string ParseKWinMetadata(const std::map<std::string, long long>& numbers, TKWinPicture& picture);

// The bytes the pipe must hold for the picture: every row but the last in full, the last
// up to its last pixel.
uint64_t KWinPictureBytes(const TKWinPicture& picture);

// The bytes the pipe may hold: every row in full, as KWin writes its QImage (height times
// the bytes of a line). Whatever comes past them is not the picture's.
uint64_t KWinPipeBytes(const TKWinPicture& picture);

// Copies width × height pixels at (sourceX, sourceY) of the picture at `pixels` into rows
// at `out`, `outStride` bytes apart, as blue, green, red and 0xFF. The rectangle lies
// within the picture. A screen's pixels are opaque: alpha is dropped, and a premultiplied
// pixel that is not opaque is divided by its alpha first (rounded, as PNG writers do when
// they store a premultiplied QImage), so both alpha formats give the colour a straight
// ARGB32 would have.
void KWinPixelsToBitmap(const TKWinPicture& picture, const uint8_t* pixels, int sourceX, int sourceY, int width,
                        int height, uint8_t* out, int outStride);

} // namespace Vcl::KWin
