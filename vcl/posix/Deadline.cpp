/*
 * Turns one fixed moment on the steady clock into the timeouts poll takes, computed afresh on each
 * round, so that interruptions do not lengthen the wait.
 */
#include "Deadline.h"

#include <cerrno>
#include <climits>
#include <poll.h>

namespace Vcl::Platform {

int TDeadline::MillisecondsLeft() const
{
    const auto left = due_ - TClock::now();
    if (left <= TClock::duration::zero()) {
        return 0;
    }
    // Rounding down would turn the last 0.4 ms into 0, which WaitForInput takes for a passed
    // deadline.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds < INT_MAX ? static_cast<int>(milliseconds) : INT_MAX;
}

TWaitResult WaitForInput(int fd, const TDeadline& deadline)
{
    for (;;) {
        const int left = deadline.MillisecondsLeft();
        if (left == 0) {
            return TWaitResult::TimedOut;
        }
        pollfd wanted{fd, POLLIN, 0};
        const int ready = poll(&wanted, 1, left);
        if (ready > 0) {
            return TWaitResult::Ready;
        }
        if (ready < 0 && errno != EINTR) {
            return TWaitResult::Failed;
        }
    }
}

} // namespace Vcl::Platform
