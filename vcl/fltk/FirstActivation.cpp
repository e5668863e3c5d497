/*
 * Bounds the wait for a window's first activation: Start arms one timeout, and whichever of
 * Received and Overdue comes first settles the wait and tells the form.
 */
#include "FirstActivation.h"

#include "../screen/TimeLimits.h"

#include <FL/Fl.H>

namespace Vcl::Platform {

TFirstActivation::~TFirstActivation()
{
    // The pending timeout holds a bare pointer to this object, so it must go first.
    Fl::remove_timeout(Overdue, this);
}

void TFirstActivation::Start()
{
    if (started_) {
        return;
    }
    started_ = true;
    due_ = std::chrono::steady_clock::now() + Desktop::TimeLimits::FirstActivation;
    Fl::add_timeout(std::chrono::duration<double>(Desktop::TimeLimits::FirstActivation).count(), Overdue, this);
}

void TFirstActivation::Received()
{
    // Settled before the form is told, so that whatever the form runs already sees Awaited() as
    // false.
    settled_ = true;
    Fl::remove_timeout(Overdue, this);
    form_.WindowActivated();
}

std::chrono::duration<double> TFirstActivation::Left() const
{
    if (!Awaited()) {
        return {};
    }
    const auto left = std::chrono::duration<double>(due_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : std::chrono::duration<double>{};
}

void TFirstActivation::Overdue(void* data)
{
    auto* self = static_cast<TFirstActivation*>(data);
    if (self->Awaited()) {
        self->settled_ = true;
        self->form_.WindowActivated();
    }
}

} // namespace Vcl::Platform
