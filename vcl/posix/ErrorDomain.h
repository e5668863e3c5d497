#pragma once

// Error codes on this platform are ints, as the library's callers see them (GetLastError,
// EOSError): an errno value, or a code of another domain (the library's own, a window
// system's, a compositor's, a desktop service's) packed above errno's range, its top byte
// naming the domain. Each domain is a std::error_category that knows its texts; the code
// carries it through the int-sized interfaces and back.

#include <system_error>

namespace Vcl::Platform {

// The int code of an error; its category is known to ErrorOf from then on. The value
// must fit in 24 bits.
int ErrorCode(const std::error_code& error);

// The error behind a code: errno values in the system's category, others in their
// domain's.
std::error_code ErrorOf(int code);

} // namespace Vcl::Platform
