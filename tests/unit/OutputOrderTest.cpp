// The primary output by KDE's stated order of its outputs.

#include "vcl/wayland/OutputOrder.h"

#include <gtest/gtest.h>

namespace {

using Vcl::Wayland::OrderedPrimary;

// The expected value is an index into the announced names, not into the order: Virtual-2 first in
// the order gives 1, its place in plasma.
TEST(OrderedPrimary, FirstNameAnOutputCarries)
{
    // Announced in another order than the compositor's own.
    const std::vector<std::string> plasma{"Virtual-1", "Virtual-2"};
    // Plain string equality would match "" to index 0 here, where the case wants no primary.
    const std::vector<std::string> unnamed{"", ""};
    struct TCase {
        const char* What;
        // Held by reference, so plasma and unnamed are declared before the table and outlive it.
        const std::vector<std::string>& Names;
        std::vector<std::string> Order;
        std::optional<size_t> Expected;
    } cases[] = {
        {"the order's first name", plasma, {"Virtual-2", "Virtual-1"}, 1},
        {"the order agrees with the announcement", plasma, {"Virtual-1", "Virtual-2"}, 0},
        {"a first name no output carries is passed over", plasma, {"HDMI-A-1", "Virtual-2"}, 1},
        {"no name matches", plasma, {"DP-1"}, std::nullopt},
        {"no order", plasma, {}, std::nullopt},
        {"an empty name in the order matches no unnamed output", unnamed, {""}, std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(OrderedPrimary(c.Names, c.Order), c.Expected) << c.What;
    }
}

} // namespace
