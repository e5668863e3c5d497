#pragma once

// The pipe into which KWin writes its screenshot (org.kde.KWin.ScreenShot2): read with the
// picture's description at hand, so that what a peer writes can neither outgrow it nor
// outlast the deadline. Without D-Bus.

#include "../posix/Deadline.h"
#include "KWinPicture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vcl::KWin {

// How the read ended.
enum class TPipeEnd {
    Whole,       // the pipe ended with the picture whole
    Short,       // the pipe ended before the last row's last pixel
    TooLong,     // a byte came past the picture's rows
    TimedOut,    // the deadline passed first
    OutOfMemory, // the bytes that came cannot be held
    Failed,      // reading or waiting failed; Error holds errno
};

struct TPipeResult {
    TPipeEnd End = TPipeEnd::Whole;
    uint64_t Came = 0; // bytes read
    int Error = 0;
};

// Reads the picture from `fd` (non-blocking, or a file) into `pixels` until the pipe ends,
// at most KWinPipeBytes(picture) of it: memory is taken as the bytes come, never for
// what the description merely claims. The deadline is looked at before every read, so a
// peer that keeps the pipe full cannot stretch it.
TPipeResult ReadKWinPipe(int fd, const Platform::TDeadline& deadline, const TKWinPicture& picture,
                         std::vector<uint8_t>& pixels);

} // namespace Vcl::KWin
