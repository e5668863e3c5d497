#pragma once

// The main window closes on its first activation, which only the window system gives. The
// wait for it is bounded (TimeLimits::FirstActivation from the window being shown): past
// it the form hears of its activation as if it had come, so that the run ends the way it
// always ends and the user sees the same. The limit runs on the toolkit's own timeouts,
// which its X11 and Wayland drivers both serve: one place for every back-end's window.

#include "../Forms.h"

#include <chrono>

namespace Vcl::Platform {

class TFirstActivation {
public:
    explicit TFirstActivation(TForm& form) : form_(form) {}
    ~TFirstActivation();
    TFirstActivation(const TFirstActivation&) = delete;
    TFirstActivation& operator=(const TFirstActivation&) = delete;

    // The window is on its way to the screen: the limit starts now, once.
    void Start();
    // The window system activated the window; the form hears of each activation.
    void Received();
    // Neither the activation nor the end of the wait has come yet.
    bool Awaited() const { return started_ && !settled_; }
    // The time left of the wait; zero once it is over.
    std::chrono::duration<double> Left() const;

private:
    static void Overdue(void* data);

    TForm& form_;
    bool started_ = false;
    bool settled_ = false;
    std::chrono::steady_clock::time_point due_;
};

} // namespace Vcl::Platform
