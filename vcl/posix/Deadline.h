#pragma once

// The one way a reader waits on a peer: a moment by which the answer must have come, and
// a wait for input that ends there. A signal that interrupts the wait (a child's end, a
// profiler's tick) resumes it, with only the time that is left.

#include <chrono>

namespace Vcl::Platform {

class TDeadline {
public:
    using TClock = std::chrono::steady_clock;

    explicit TDeadline(std::chrono::milliseconds limit) : due_(TClock::now() + limit) {}

    // What is left, in whole milliseconds (rounded up, so that a wait never ends early);
    // 0 once the moment has passed. In the form poll and libdbus-1's waits take.
    int MillisecondsLeft() const;
    bool Passed() const { return MillisecondsLeft() == 0; }

private:
    TClock::time_point due_;
};

enum class TWaitResult {
    Ready,    // the file descriptor has input (or has been closed or failed: reading tells)
    TimedOut, // the deadline passed first
    Failed,   // poll failed; errno says why
};

// Waits until `fd` is readable, or the deadline passes.
TWaitResult WaitForInput(int fd, const TDeadline& deadline);

} // namespace Vcl::Platform
