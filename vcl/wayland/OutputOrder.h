#pragma once

// Which output a compositor that states an order of its outputs, primary first (KDE's
// kde_output_order_v1), takes for its primary. Pure, without the protocol.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Vcl::Wayland {

// The index among `names` (the outputs' names as announced; empty where the compositor gave
// none) of the first name in `order` that an output carries; nothing when no name matches
// (no order stated, or one of outputs that are gone).
std::optional<size_t> OrderedPrimary(const std::vector<std::string>& names, const std::vector<std::string>& order);

} // namespace Vcl::Wayland
