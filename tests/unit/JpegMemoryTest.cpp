// The JPEG export when its output cannot grow. The stream is written from inside the
// library's callbacks; the failure must come out on our side of the library, as
// EOutOfMemory, with the library's memory given back (LeakSanitizer watches natively).
// A program of its own: it replaces the global operator new, which every test in the same
// program would go through.

#include "vcl/Jpeg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// 0: every allocation is served. Otherwise those larger than this fail.
std::atomic<size_t> failAbove{0};

} // namespace

void* operator new(std::size_t size)
{
    const size_t limit = failAbove.load();
    if (limit != 0 && size > limit) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

using namespace Vcl;

namespace {

// Noise, which compresses badly: the stream is about as large as the picture's bytes.
void PaintNoise(TBitmap& bitmap, int width, int height)
{
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = bitmap.ScanLineForWriting(y);
        for (int x = 0; x < width * 4; ++x) {
            state = state * 1664525u + 1013904223u;
            p[x] = static_cast<uint8_t>(state >> 24);
        }
    }
}

TEST(JpegOutOfMemory, StreamThatCannotGrowIsOutOfMemoryAndTheImageStaysUsable)
{
    // Output leaves the library in 4096-byte pieces. With nothing above that size to be
    // had, the stream's second piece cannot be held; a stream of one piece and a remainder
    // fails at the closing write instead.
    constexpr size_t Limit = 4096;
    struct TCase {
        int width, height;
        size_t minimum, maximum; // the stream's size
    } const cases[] = {
        {64, 64, Limit + 1, 2 * Limit},
        {128, 128, 2 * Limit + 1, SIZE_MAX},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TBitmap bitmap;
        PaintNoise(bitmap, c.width, c.height);
        TJPEGImage reference;
        reference.Assign(bitmap);
        reference.Compress();
        const std::vector<uint8_t>& whole = reference.Data();
        ASSERT_GE(whole.size(), c.minimum);
        ASSERT_LE(whole.size(), c.maximum);

        // A new image: the reference's data already has all the room it needs.
        TJPEGImage jpeg;
        jpeg.Assign(bitmap);
        bool outOfMemory = false;
        failAbove = Limit;
        try {
            jpeg.Compress();
        } catch (const EOutOfMemory&) {
            outOfMemory = true;
        }
        failAbove = 0;
        EXPECT_TRUE(outOfMemory);
        EXPECT_TRUE(jpeg.Data().empty());

        jpeg.Compress();
        EXPECT_EQ(jpeg.Data(), whole);
    }
}

} // namespace
