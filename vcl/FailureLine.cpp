// The failure line on stderr, the same on every platform.

#include "Platform.h"

#include <cstdio>

namespace Vcl::Platform {

void WriteFailure(const String& text, const std::optional<String>& caption)
{
    if (caption) {
        std::fprintf(stderr, "%s: %s\n", ToUtf8(*caption).c_str(), ToUtf8(text).c_str());
    } else {
        std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
    }
    std::fflush(stderr);
}

} // namespace Vcl::Platform
