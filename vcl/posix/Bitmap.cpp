#include "../Graphics.h"
#include "../Platform.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Vcl::Platform {

namespace {

class TMemoryBitmap final : public TBitmapStorage {
public:
    ~TMemoryBitmap() override { std::free(Bits); }

    void* CanvasHandle() override
    {
        // Without a display back-end there is no drawing context to offer.
        throw EInvalidOperation(u"Canvas does not allow drawing");
    }
};

} // namespace

TPixelFormat ScreenPixelFormat()
{
    // What X servers at depths 24 and 32 use for their pixels.
    return TPixelFormat::pf32bit;
}

std::unique_ptr<TBitmapStorage> CreateBitmapStorage(int width, int height, TPixelFormat format)
{
    auto storage = std::make_unique<TMemoryBitmap>();
    storage->Width = width;
    storage->Height = height;
    // Rows are kept 4-byte aligned, as device-independent bitmaps have them.
    storage->Stride = (width * BytesPerPixel(format) + 3) & ~3;
    const size_t size = static_cast<size_t>(storage->Stride) * static_cast<size_t>(height);
    storage->Bits = static_cast<uint8_t*>(std::malloc(size));
    if (storage->Bits == nullptr) {
        throw EOutOfResources(u"Out of system resources");
    }
    std::memset(storage->Bits, 0xFF, size);
    return storage;
}

} // namespace Vcl::Platform
