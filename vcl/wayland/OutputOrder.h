#pragma once

// Which of the compositor's outputs is the primary one. Pure, without the protocol.

#include <cstddef>
#include <string>
#include <vector>

namespace Vcl::Wayland {

struct TOutputPlace {
    std::string Name; // wl_output's or xdg-output's name; empty when the compositor gave none
    int X = 0;        // its rectangle in the layout, in logical units
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

// The index of the primary output. Where the compositor states an order of its outputs,
// primary first (KDE's kde_output_order_v1), the first name in it that an output carries;
// otherwise (Wayland has no primary flag) the output that holds the layout's origin, else
// the first one announced. `outputs` is not empty.
size_t PrimaryOutput(const std::vector<TOutputPlace>& outputs, const std::vector<std::string>& order);

} // namespace Vcl::Wayland
