#include "Screen.h"

#include "Display.h"

#include "../posix/ErrorDomain.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace Vcl::X11 {

namespace {

// A System V segment attached on both sides.
class TSharedSegment final : public Desktop::TSharedPixels {
public:
    TSharedSegment(Display* display, XShmSegmentInfo info) : display_(display), info_(info)
    {
        Bits = reinterpret_cast<uint8_t*>(info_.shmaddr);
    }
    ~TSharedSegment() override
    {
        // The segment is already marked for removal; it goes once the server lets go too.
        XShmDetach(display_, &info_);
        XFlush(display_);
        shmdt(info_.shmaddr);
    }

    XShmSegmentInfo* Info() { return &info_; }

private:
    Display* display_;
    XShmSegmentInfo info_;
};

class TX11Reader final : public Desktop::TScreenReader {
public:
    TX11Reader(Display* display, const Desktop::TArea& primary) : display_(display), primary_(primary) {}

    int Width() override { return primary_.Width; }
    int Height() override { return primary_.Height; }
    std::optional<TPixelFormat> Format() override
    {
        const auto pixels = ScreenFormat(display_);
        return pixels ? std::optional(pixels->Format) : std::nullopt;
    }

    std::unique_ptr<Desktop::TSharedPixels> SharePixels(size_t size) override
    {
        // A screen of 10 bits a channel cannot be written into a bitmap of 8 as it is.
        const auto pixels = ScreenFormat(display_);
        if (!SharedMemoryAvailable(display_) || !pixels || pixels->Deep) {
            return nullptr;
        }
        return AttachSegment(size);
    }

    std::error_code Read(const Desktop::TPixelTarget& target) override
    {
        const auto pixels = ScreenFormat(display_);
        if (!pixels || pixels->Format != target.Format) {
            return Platform::ErrorOf(ErrorCode(ErrorUnsupportedFormat));
        }
        if (const int error = ReadScreen(target, primary_.X + target.X, primary_.Y + target.Y, pixels->Deep)) {
            return Platform::ErrorOf(error);
        }
        return {};
    }

private:
    // A segment of the given size that the server has attached too; nothing when it cannot.
    std::unique_ptr<TSharedSegment> AttachSegment(size_t size)
    {
        XShmSegmentInfo info{};
        info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (info.shmid < 0) {
            return nullptr;
        }
        info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
        info.readOnly = False;
        bool attached = false;
        if (info.shmaddr != reinterpret_cast<char*>(-1)) {
            BeginTrap(display_);
            const Bool sent = XShmAttach(display_, &info);
            attached = EndTrap(display_) == 0 && sent;
        }
        // Marked for removal at once: the segment goes when both sides have let go of it,
        // whatever way the process ends.
        shmctl(info.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (info.shmaddr != reinterpret_cast<char*>(-1)) {
                shmdt(info.shmaddr);
            }
            return nullptr;
        }
        return std::make_unique<TSharedSegment>(display_, info);
    }

    // The server writes width × height pixels of the root window at (sourceX, sourceY) into
    // data, which lies in the segment, in rows of bytesPerLine. 0, or the error; nothing
    // when the server would lay the rows out otherwise (the connection's way is left).
    std::optional<int> ReadShared(TSharedSegment& segment, uint8_t* data, int bytesPerLine, int width, int height,
                                  int sourceX, int sourceY)
    {
        Display* display = display_;
        const int screenNumber = DefaultScreen(display);
        XImage* image = XShmCreateImage(display, DefaultVisual(display, screenNumber), DefaultDepth(display, screenNumber),
                                        ZPixmap, reinterpret_cast<char*>(data), segment.Info(), width, height);
        if (image == nullptr) {
            return std::nullopt;
        }
        if (image->bytes_per_line != bytesPerLine) {
            image->data = nullptr; // the segment's memory, not the image's
            XDestroyImage(image);
            return std::nullopt;
        }
        BeginTrap(display);
        Bool read = False;
        {
            const TAnswerDeadline deadline;
            read = XShmGetImage(display, RootWindow(display, screenNumber), image, sourceX, sourceY, AllPlanes);
        }
        const int error = EndTrap(display);
        image->data = nullptr;
        XDestroyImage(image);
        return error != 0 ? error : read ? 0 : ProtocolError(display, BadImplementation);
    }

    // Reads the target's rectangle, at (sourceX, sourceY) of the root window, into the
    // target; a screen of 10 bits a channel (deep) through the server's image and the
    // common rule. 0, or the error.
    int ReadScreen(const Desktop::TPixelTarget& target, int sourceX, int sourceY,
                   std::optional<Desktop::TDeepLayout> deep)
    {
        Display* display = display_;
        const int screenNumber = DefaultScreen(display);
        const Window root = RootWindow(display, screenNumber);
        const int width = target.Width;
        const int height = target.Height;
        const int bytesPerPixel = BytesPerPixel(target.Format);

        // The whole bitmap, in memory the server shares: the server writes the pixels in
        // place, with no copy on our side.
        if (target.Shared != nullptr && !deep) {
            auto& segment = static_cast<TSharedSegment&>(*target.Shared);
            if (const auto error = ReadShared(segment, target.Bits, target.Stride, width, height, sourceX, sourceY)) {
                return *error;
            }
        }
        // A screen of 10 bits a channel: the server writes into a segment of our own, and
        // the rows are converted from there.
        if (deep && SharedMemoryAvailable(display)) {
            const int rowBytes = width * 4;
            if (auto own = AttachSegment(static_cast<size_t>(rowBytes) * static_cast<size_t>(height))) {
                if (const auto error = ReadShared(*own, own->Bits, rowBytes, width, height, sourceX, sourceY)) {
                    if (*error != 0) {
                        return *error;
                    }
                    for (int row = 0; row < height; ++row) {
                        Desktop::DeepRowToBitmap(own->Bits + static_cast<ptrdiff_t>(row) * rowBytes, target.Row(row),
                                                 width, *deep);
                    }
                    return 0;
                }
            }
        }

        // Otherwise the server sends the pixels over the connection and the rows are copied.
        BeginTrap(display);
        XImage* image = nullptr;
        {
            const TAnswerDeadline deadline;
            image = XGetImage(display, root, sourceX, sourceY, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
        }
        const int error = EndTrap(display);
        if (image == nullptr) {
            return error != 0 ? error : ProtocolError(display, BadImplementation);
        }
        const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
        const bool fits =
            image->bits_per_pixel == bytesPerPixel * 8 && static_cast<size_t>(image->bytes_per_line) >= rowBytes;
        for (int row = 0; fits && row < height; ++row) {
            uint8_t* out = target.Row(row);
            const auto* in = reinterpret_cast<const uint8_t*>(image->data) + static_cast<ptrdiff_t>(row) * image->bytes_per_line;
            if (deep) {
                Desktop::DeepRowToBitmap(in, out, width, *deep);
            } else {
                std::memcpy(out, in, rowBytes);
            }
        }
        XDestroyImage(image);
        return fits ? 0 : ErrorCode(ErrorUnsupportedFormat);
    }

    Display* display_;
    Desktop::TArea primary_;
};

} // namespace

std::unique_ptr<Desktop::TScreenReader> CreateScreenReader(Display* display, const Desktop::TArea& primary)
{
    return std::make_unique<TX11Reader>(display, primary);
}

} // namespace Vcl::X11
