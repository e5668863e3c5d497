#include "KWinPipe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace Vcl::KWin {

namespace {

// The first step of the buffer: a screen's rows come in pieces of the pipe's size, and a
// screen of any size needs a megabyte or more.
constexpr size_t FirstStep = size_t{1} << 20;

} // namespace

TPipeResult ReadKWinPipe(int fd, const Platform::TDeadline& deadline, const TKWinPicture& picture,
                         std::vector<uint8_t>& pixels)
{
    TPipeResult result;
    pixels.clear();
    const uint64_t limit = KWinPipeBytes(picture);
    if (limit > pixels.max_size()) {
        result.End = TPipeEnd::OutOfMemory;
        return result;
    }
    const size_t most = static_cast<size_t>(limit);
    size_t filled = 0;
    // One byte past the picture tells a longer one from a whole one.
    uint8_t past = 0;
    for (;;) {
        result.Came = filled;
        if (deadline.Passed()) {
            result.End = TPipeEnd::TimedOut;
            return result;
        }
        if (filled == pixels.size() && filled < most) {
            try {
                // Reserved first: resize alone would let the vector round up past the picture.
                const size_t next = std::min(most, std::max(FirstStep, filled * 2));
                pixels.reserve(next);
                pixels.resize(next);
            } catch (const std::bad_alloc&) {
                result.End = TPipeEnd::OutOfMemory;
                return result;
            }
        }
        uint8_t* into = filled < most ? pixels.data() + filled : &past;
        const size_t room = filled < most ? pixels.size() - filled : 1;
        const ssize_t count = read(fd, into, room);
        if (count > 0) {
            if (filled == most) {
                result.End = TPipeEnd::TooLong;
                result.Came = filled + 1;
                return result;
            }
            filled += static_cast<size_t>(count);
            continue;
        }
        if (count == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            result.End = TPipeEnd::Failed;
            result.Error = errno;
            return result;
        }
        switch (Platform::WaitForInput(fd, deadline)) {
        case Platform::TWaitResult::Ready:
            break;
        case Platform::TWaitResult::TimedOut:
            result.End = TPipeEnd::TimedOut;
            return result;
        case Platform::TWaitResult::Failed:
            result.End = TPipeEnd::Failed;
            result.Error = errno;
            return result;
        }
    }
    pixels.resize(filled);
    result.Came = filled;
    result.End = filled < KWinPictureBytes(picture) ? TPipeEnd::Short : TPipeEnd::Whole;
    return result;
}

} // namespace Vcl::KWin
