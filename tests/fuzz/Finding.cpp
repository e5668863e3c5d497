/*
 * Prints one line, with the detail after a colon if given, then aborts.
 */
#include "Input.h"

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

void Finding(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "==fuzz== finding: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

} // namespace Fuzz
