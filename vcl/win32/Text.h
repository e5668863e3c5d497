#pragma once

// UTF-16 text of the library as the system's wide strings: both are 16-bit on Windows.

#include "../System.h"

#include <string>

namespace Vcl::Platform {

inline const wchar_t* Wide(const String& text)
{
    static_assert(sizeof(wchar_t) == sizeof(Char));
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline String FromWide(const wchar_t* text, size_t length)
{
    return String(reinterpret_cast<const Char*>(text), length);
}

} // namespace Vcl::Platform
