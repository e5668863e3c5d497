#include "OutputOrder.h"

namespace Vcl::Wayland {

size_t PrimaryOutput(const std::vector<TOutputPlace>& outputs, const std::vector<std::string>& order)
{
    for (const std::string& name : order) {
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!name.empty() && outputs[i].Name == name) {
                return i;
            }
        }
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        const TOutputPlace& output = outputs[i];
        if (output.X <= 0 && output.Y <= 0 && output.X + output.Width > 0 && output.Y + output.Height > 0) {
            return i;
        }
    }
    return 0;
}

} // namespace Vcl::Wayland
