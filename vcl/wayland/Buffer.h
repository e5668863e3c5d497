#pragma once

// Memory shared with the compositor, which it copies an output into: an unnamed file
// mapped into our space, and the compositor's buffer over it.

#include "../screen/PixelTarget.h"
#include "Connection.h"
#include "Frame.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vcl::Wayland {

// A bitmap's pixels in such memory, so that the compositor can write the picture straight
// into the bitmap.
class TSharedFile final : public Desktop::TSharedPixels {
public:
    // Nothing, with errno saying why, when the system gives no such memory.
    static std::unique_ptr<TSharedFile> Create(size_t size);
    ~TSharedFile() override;
    TSharedFile(const TSharedFile&) = delete;
    TSharedFile& operator=(const TSharedFile&) = delete;

    int Fd() const { return fd_; }
    size_t Size() const { return size_; }

private:
    TSharedFile(int fd, size_t size, uint8_t* bits) : fd_(fd), size_(size) { Bits = bits; }
    int fd_;
    size_t size_;
};

template <>
void TProxyDestroy<wl_buffer>::operator()(wl_buffer* buffer) const;
template <>
void TProxyDestroy<wl_shm>::operator()(wl_shm* shm) const;

using TBuffer = TProxy<wl_buffer>;

// The compositor's buffer of the layout's rows from the file's start, which holds them
// (LayoutBuffer keeps the layout within what a pool holds).
TBuffer CreateBuffer(wl_shm* shm, const TSharedFile& file, const TBufferLayout& layout);

} // namespace Vcl::Wayland
