#pragma once

#include <windows.h>

#include <string>

// The system's text for an error, as the program shows it: trailing full stops, blanks and
// line breaks removed.
inline std::wstring ReasonText(DWORD code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring r = text ? text : L"";
    LocalFree(text);
    while (!r.empty() && (r.back() == L'.' || r.back() == L' ' || r.back() == L'\r' || r.back() == L'\n'))
        r.pop_back();
    return r;
}
