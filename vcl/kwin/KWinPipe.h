#pragma once

// KWin's pipe read apart from the call, so that the fuzzing harness (tests/fuzz) can feed
// it any bytes.

#include "../posix/Deadline.h"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace Vcl::KWin {

// Reads what the pipe (non-blocking) holds into `pixels` until KWin closes its end: the
// `expected` bytes of the picture that the answer described.
std::error_code ReadPipe(int fd, const Platform::TDeadline& deadline, std::vector<uint8_t>& pixels, size_t expected);

} // namespace Vcl::KWin
