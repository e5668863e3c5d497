#pragma once

#include "Controls.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vcl {

// One object of a form description in its text form:
//   object Name: TClass
//     Property = value
//     object Child: TChildClass ... end
//   end
struct TFormObject {
    std::string Name;
    std::string ClassName;
    std::vector<std::pair<std::string, TPropertyValue>> Properties;
    std::vector<TFormObject> Children;
};

// Raises EReadError, with the line, for text that is not a form description.
TFormObject ReadFormDescription(std::string_view text);

} // namespace Vcl
