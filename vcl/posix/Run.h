#pragma once

// A run on Linux ends in one of three ways; this file holds what the last two need.
// 1. A failure is an exception that reaches the application, which shows it: a box with the
//    stop sign and its "<Title>: <text>" line on stderr (the line alone where no box can be
//    shown), and the run ends with exit code 1. The pending file goes as it is destroyed.
// 2. AbandonRun, where the run cannot get back to the application: from inside Xlib (a lost
//    connection) or FLTK (a fatal error), whose handlers must not return, or from the X
//    watchdog. Xlib waits on the server for ever and offers no time-out, so the X route
//    alone needs a watchdog; the other readers wait within deadlines and return their
//    errors, which end the run as in 1. The pending temporary is removed, the line goes to
//    stderr, and _exit(1) ends the process without the libraries' clean-up.
// 3. A stop signal (SIGTERM, SIGHUP, SIGINT: a logout, Ctrl+C) removes the pending
//    temporary and is raised again, so that whoever sent it sees the run ended by it.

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
