#pragma once

// How a run ends on Linux when it cannot go on: the pending file's temporary name known
// to the signal handlers, and deadlines on peers that may never answer.

#include "../SysUtils.h"

#include <chrono>
#include <functional>

namespace Vcl::Platform {

// The hidden temporary a pending file is written under, if any, so that a signal or an
// abandoned run removes it. One at a time; an empty path forgets it.
void SetPendingTemporary(const std::string& path);

// Ends the signals that stop a run (SIGTERM, SIGHUP, SIGINT) with the pending temporary
// removed, and lets a closed stderr fail a write instead of ending the process.
void InstallRunSignals();

// While it lives, a wait that lasts longer than the limit abandons the run with the text
// that describe gives (made only then).
class TWatchdog {
public:
    TWatchdog(std::chrono::milliseconds limit, std::function<String()> describe);
    ~TWatchdog();
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    unsigned long long ticket_;
};

} // namespace Vcl::Platform
