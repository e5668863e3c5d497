#pragma once

// The locale items on Linux: the C library's time conventions read the way the Windows
// locale service answers them.

#include "../SysUtils.h"

#include <locale.h>
#include <optional>
#include <string>

namespace Vcl::Platform {

// What a locale's LC_TIME part says about the time of day. The formats are in strftime's
// notation; all text is in the codeset Codeset names.
struct TTimeConventions {
    std::string TimeFormat;     // T_FMT
    std::string AmPmTimeFormat; // T_FMT_AMPM, what %r stands for
    std::string AmText;
    std::string PmText;
    std::string Codeset;
};

TTimeConventions TimeConventions(locale_t locale);

// One locale item, or nothing when the conventions do not tell it.
std::optional<String> TimeLocaleValue(const TTimeConventions& conventions, TLocaleItem item);
// The LC_TIME locale the environment names (LC_ALL, LC_TIME, LANG); the C locale when the
// named one cannot be loaded. The caller owns it.
locale_t TimeLocaleFromEnvironment();

// The same for a locale; a locale that could not be made, (locale_t)0, tells nothing.
std::optional<String> TimeLocaleValue(locale_t locale, TLocaleItem item);

} // namespace Vcl::Platform
