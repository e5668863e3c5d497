#pragma once

// The Wayland reader's failures, as error codes of a domain of their own whose messages are
// the words the user reads. The choice words its portal failures in this domain too, as
// they are failures of a Wayland session.

#include <string>
#include <system_error>

namespace Vcl::Wayland {

enum TError {
    ErrorUnreachable = 1,  // detail: the display's name and the system's reason
    ErrorOnlyXWayland,     // the X server is XWayland, and no compositor was named
    ErrorNoOutput,
    ErrorNoWay,            // detail: what the compositor and the portal said
    ErrorFormat,           // detail: the format's code
    ErrorCopyFailed,
    ErrorTimeout,
    ErrorConnection,       // detail: the system's reason
    ErrorSizeChanged,
    ErrorKdePortalGaveUp,  // detail: why KWin gave no picture, if it was asked
    ErrorTooLarge,         // detail: the buffer's size
    ErrorBufferRenewed,
};

// One of the errors above, with its detail in words.
std::error_code Error(TError error, const std::string& detail = {});
// The same as an int code, as GetLastError carries it.
int ErrorCode(TError error, const std::string& detail = {});

} // namespace Vcl::Wayland
