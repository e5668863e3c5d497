// The primary output: KDE's stated order where there is one, else the layout's origin.

#include "vcl/wayland/OutputOrder.h"

#include <gtest/gtest.h>

namespace {

using Vcl::Wayland::PrimaryOutput;
using Vcl::Wayland::TOutputPlace;

TEST(PrimaryOutput, OrderFirstThenOrigin)
{
    // Announced in another order than the compositor's own, the primary away from (0,0).
    const std::vector<TOutputPlace> plasma{{"Virtual-1", 0, 0, 1280, 720}, {"Virtual-2", 1280, 48, 1280, 720}};
    const std::vector<TOutputPlace> unnamed{{"", 1920, 0, 1280, 720}, {"", 0, 0, 1920, 1080}};
    const std::vector<TOutputPlace> negative{{"A", 0, 0, 800, 600}, {"B", -800, -600, 800, 600}};
    const std::vector<TOutputPlace> noOrigin{{"A", 100, 0, 800, 600}, {"B", 900, 0, 800, 600}};
    struct TCase {
        const char* What;
        const std::vector<TOutputPlace>& Outputs;
        std::vector<std::string> Order;
        size_t Expected;
    } cases[] = {
        {"the order's first name", plasma, {"Virtual-2", "Virtual-1"}, 1},
        {"the order agrees with the origin", plasma, {"Virtual-1", "Virtual-2"}, 0},
        {"a first name no output carries is passed over", plasma, {"HDMI-A-1", "Virtual-2"}, 1},
        {"no name matches: the origin", plasma, {"DP-1"}, 0},
        {"no order: the output at the origin", unnamed, {}, 1},
        {"an empty name in the order matches no unnamed output", unnamed, {""}, 1},
        {"the origin at another output's bottom-right corner", negative, {}, 0},
        {"nothing at the origin: the first announced", noOrigin, {}, 0},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PrimaryOutput(c.Outputs, c.Order), c.Expected) << c.What;
    }
}

} // namespace
