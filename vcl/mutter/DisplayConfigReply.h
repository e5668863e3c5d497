#pragma once

// Mutter's answer to GetCurrentState as it comes off the bus, apart from the call, so that
// the fuzzing harness (tests/fuzz) can feed it any message.

#include "../screen/Geometry.h"

#include <dbus/dbus.h>

#include <system_error>

namespace Vcl::Mutter {

// The primary logical monitor's corner in the reply.
std::error_code ReadPrimaryCorner(DBusMessage* reply, Desktop::TPoint& corner);

} // namespace Vcl::Mutter
