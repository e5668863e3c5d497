// The failure line on stderr, the same on every platform.

#include "Platform.h"

#include <cstdio>

namespace Vcl::Platform {

void WriteFailure(const String& text, const std::optional<String>& caption)
{
    if (caption) {
        std::fprintf(stderr, "%s: %s\n", ToDisplayUtf8(*caption).c_str(), ToDisplayUtf8(text).c_str());
    } else {
        std::fprintf(stderr, "%s\n", ToDisplayUtf8(text).c_str());
    }
    std::fflush(stderr);
}

} // namespace Vcl::Platform
