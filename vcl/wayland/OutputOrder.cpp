/*
 * Finds the primary by walking the stated order first and the announced names within it, so the
 * order's earliest match wins.
 */
#include "OutputOrder.h"

namespace Vcl::Wayland {

std::optional<size_t> OrderedPrimary(const std::vector<std::string>& names, const std::vector<std::string>& order)
{
    for (const std::string& name : order) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (!name.empty() && names[i] == name) {
                return i;
            }
        }
    }
    return std::nullopt;
}

} // namespace Vcl::Wayland
