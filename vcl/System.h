#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Vcl {

// All text of the library is UTF-16, as on the Windows desktop.
using String = std::u16string;
using Char = char16_t;

std::string ToUtf8(std::u16string_view text);
String FromUtf8(std::string_view text);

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
