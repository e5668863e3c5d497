#include "../Platform.h"
#include "ErrorDomain.h"

#include <cstring>
#include <system_error>

namespace Vcl::Platform {

String ErrorText(int errorCode)
{
    const std::error_code error = ErrorOf(errorCode);
    if (error.category() != std::system_category()) {
        return FromUtf8(error.message());
    }
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return FromUtf8(text);
}

} // namespace Vcl::Platform
