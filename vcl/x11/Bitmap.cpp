#include "DeviceContext.h"

#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace Vcl::Platform {

class TX11Bitmap final : public TBitmapStorage {
public:
    TX11Bitmap(int width, int height, TPixelFormat format)
    {
        Width = width;
        Height = height;
        // Rows are 4-byte aligned: as device-independent bitmaps have them, and as the X
        // server lays out images for its 32-bit scanline pad.
        Stride = (width * BytesPerPixel(format) + 3) & ~3;
        const size_t size = static_cast<size_t>(Stride) * static_cast<size_t>(height);
        dc_.Bitmap = this;
        dc_.Format = format;

        // Once the screen is in use, a bitmap in its format takes memory the server can
        // copy the screen into directly: the picture then crosses no socket and is never
        // held twice.
        Display* display = X11::OpenedConnection();
        if (display != nullptr && X11::SharedMemoryAvailable(display) && X11::ScreenFormat(display) == format) {
            AttachShared(display, size);
        }
        if (Bits == nullptr) {
            Bits = static_cast<uint8_t*>(std::malloc(size));
            if (Bits == nullptr) {
                throw EOutOfResources(u"Out of system resources");
            }
        }
        std::memset(Bits, 0xFF, size);
    }

    ~TX11Bitmap() override
    {
        if (display_ != nullptr) {
            // The segment is already marked for removal; it goes once the server lets go too.
            XShmDetach(display_, &shared_);
            XFlush(display_);
            shmdt(shared_.shmaddr);
        } else {
            std::free(Bits);
        }
    }

    void* CanvasHandle() override { return &dc_; }

private:
    void AttachShared(Display* display, size_t size)
    {
        shared_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shared_.shmid < 0) {
            return;
        }
        shared_.shmaddr = static_cast<char*>(shmat(shared_.shmid, nullptr, 0));
        shared_.readOnly = False;
        bool attached = false;
        if (shared_.shmaddr != reinterpret_cast<char*>(-1)) {
            X11::BeginTrap(display);
            const Bool sent = XShmAttach(display, &shared_);
            attached = X11::EndTrap(display) == 0 && sent;
        }
        // Marked for removal at once: the segment goes when both sides have let go of it,
        // whatever way the process ends.
        shmctl(shared_.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (shared_.shmaddr != reinterpret_cast<char*>(-1)) {
                shmdt(shared_.shmaddr);
            }
            return;
        }
        display_ = display;
        Bits = reinterpret_cast<uint8_t*>(shared_.shmaddr);
        dc_.Shared = &shared_;
    }

    Winapi::HDC__ dc_;
    XShmSegmentInfo shared_{};
    Display* display_ = nullptr;
};

TPixelFormat ScreenPixelFormat()
{
    // Depths 24 and 32 keep blue, green, red and a spare byte; that is also the choice
    // when there is no screen to ask.
    Display* display = X11::Connection();
    const auto format = display != nullptr ? X11::ScreenFormat(display) : std::nullopt;
    return format.value_or(TPixelFormat::pf32bit);
}

std::unique_ptr<TBitmapStorage> CreateBitmapStorage(int width, int height, TPixelFormat format)
{
    return std::make_unique<TX11Bitmap>(width, height, format);
}

} // namespace Vcl::Platform
