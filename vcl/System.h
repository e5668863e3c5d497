#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Vcl {

// All text of the library is UTF-16, as on the Windows desktop.
using String = std::u16string;
using Char = char16_t;

// UTF-8 to the library's text and back, byte for byte for any bytes: each byte that is
// not part of well-formed UTF-8 (a Latin-1 name, an overlong or surrogate form, a cut-off
// character) becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), and ToUtf8 gives it back
// as that byte, so that a name the system hands over reaches the system again as it was
// (the scheme known as surrogateescape). Other lone surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
String FromUtf8(std::string_view text);
// The text as well-formed UTF-8 for people to read: every lone surrogate, those bytes
// too, shows as U+FFFD. For messages, never for paths.
std::string ToDisplayUtf8(std::u16string_view text);

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The status the process ends with: the program's entry returns it. 0 unless something
// sets it, as the application object does when it cannot show a failure to the user.
extern constinit int ExitCode;

} // namespace Vcl
