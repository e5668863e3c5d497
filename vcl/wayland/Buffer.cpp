/*
 * Gives this process and the compositor one piece of memory to write to: Create sizes and maps an
 * anonymous file, and CreateBuffer passes its descriptor on as a pool holding a single buffer.
 * Each failing step in Create closes what was opened before it.
 */
#include "Buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Vcl::Wayland {

std::unique_ptr<TSharedFile> TSharedFile::Create(size_t size)
{
    const int fd = memfd_create("kadrix-picture", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // A new memfd is empty, and touching mapped pages past a file's end raises SIGBUS, so it gets
    // its size before any use.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return nullptr;
    }
    void* bits = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bits == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<TSharedFile>(new TSharedFile(fd, size, static_cast<uint8_t*>(bits)));
}

TSharedFile::~TSharedFile()
{
    munmap(Bits, size_);
    close(fd_);
}

template <>
void TProxyDestroy<wl_buffer>::operator()(wl_buffer* buffer) const
{
    wl_buffer_destroy(buffer);
}

template <>
void TProxyDestroy<wl_shm>::operator()(wl_shm* shm) const
{
    wl_shm_destroy(shm);
}

TBuffer CreateBuffer(wl_shm* shm, const TSharedFile& file, const TBufferLayout& layout)
{
    // The pool only hands the file to the compositor: the buffer keeps what it needs.
    wl_shm_pool* pool = wl_shm_create_pool(shm, file.Fd(), static_cast<int32_t>(layout.Size));
    TBuffer buffer(wl_shm_pool_create_buffer(pool, 0, layout.Width, layout.Height, layout.Stride, layout.Format));
    wl_shm_pool_destroy(pool);
    return buffer;
}

} // namespace Vcl::Wayland
