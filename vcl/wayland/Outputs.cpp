#include "Outputs.h"

#include "OutputOrder.h"

#include <cstring>

namespace Vcl::Wayland {

namespace {

TOutput& OutputOf(void* data)
{
    return *static_cast<TOutput*>(data);
}

} // namespace

template <>
void TProxyDestroy<wl_output>::operator()(wl_output* output) const
{
    // Before version 3 the protocol has no request to let an output go.
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output);
    } else {
        wl_output_destroy(output);
    }
}

template <>
void TProxyDestroy<zxdg_output_v1>::operator()(zxdg_output_v1* output) const
{
    zxdg_output_v1_destroy(output);
}

template <>
void TProxyDestroy<zxdg_output_manager_v1>::operator()(zxdg_output_manager_v1* manager) const
{
    zxdg_output_manager_v1_destroy(manager);
}

template <>
void TProxyDestroy<kde_output_order_v1>::operator()(kde_output_order_v1* order) const
{
    kde_output_order_v1_destroy(order);
}

bool TOutputs::Offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // The layout is the one the run started with: outputs that come later are not
        // listed.
        if (!closed_) {
            // Listened to from the bind on: its events may come in the same read as the
            // end of the registry's.
            TOutput& output = outputs_.emplace_back();
            // Version 4 names the output, as the output order does.
            output.Output.reset(Bind<wl_output>(registry, name, wl_output_interface, version, 4));
            wl_output_add_listener(output.Output.get(), &OutputListener, &output);
        }
        return true;
    }
    if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        xdgManager_.reset(Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, version, 2));
        return true;
    }
    if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0) {
        if (order_ == nullptr) {
            // Its list of names comes by the next roundtrip, with the outputs' names.
            order_.reset(Bind<kde_output_order_v1>(registry, name, kde_output_order_v1_interface, version, 1));
            kde_output_order_v1_add_listener(order_.get(), &OutputOrderListener, this);
        }
        return true;
    }
    return false;
}

void TOutputs::Close()
{
    closed_ = true;
    if (xdgManager_ == nullptr) {
        return;
    }
    for (TOutput& output : outputs_) {
        output.Xdg.reset(zxdg_output_manager_v1_get_xdg_output(xdgManager_.get(), output.Output.get()));
        zxdg_output_v1_add_listener(output.Xdg.get(), &XdgOutputListener, &output);
    }
}

std::vector<Desktop::TOutputGeometry> TOutputs::Layout() const
{
    return std::vector<Desktop::TOutputGeometry>(outputs_.begin(), outputs_.end());
}

void TOutputs::ChoosePrimary()
{
    std::vector<std::string> names;
    for (const TOutput& output : outputs_) {
        names.push_back(output.Name);
    }
    // Plasma names its primary output first in its order; elsewhere Wayland has none.
    const std::optional<size_t> ordered = OrderedPrimary(names, orderNames_);
    ordered_ = ordered.has_value();
    primary_ = ordered.value_or(Desktop::PrimaryOutput(Layout()));
    for (TOutput& output : outputs_) {
        output.ModeKept = true;
    }
}

void TOutputs::Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                        const char*, int32_t transform)
{
    TOutput& output = OutputOf(data);
    // xdg-output's logical place is the layout's; wl_output's stands in until it comes.
    if (!output.Logical) {
        output.X = x;
        output.Y = y;
    }
    output.Transform = transform;
}

void TOutputs::Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    TOutput& output = OutputOf(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0 && !output.ModeKept) {
        output.Width = width;
        output.Height = height;
    }
}

void TOutputs::Scale(void* data, wl_output*, int32_t factor)
{
    OutputOf(data).Scale = factor;
}

void TOutputs::Name(void* data, wl_output*, const char* name)
{
    OutputOf(data).Name = name;
}

void TOutputs::LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    TOutput& output = OutputOf(data);
    output.X = x;
    output.Y = y;
    output.Logical = true;
}

void TOutputs::LogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
{
    TOutput& output = OutputOf(data);
    output.LogicalWidth = width;
    output.LogicalHeight = height;
    output.Logical = true;
}

void TOutputs::XdgName(void* data, zxdg_output_v1*, const char* name)
{
    TOutput& output = OutputOf(data);
    if (output.Name.empty()) {
        output.Name = name;
    }
}

// KDE's order of the outputs, primary first: a list of names ended by done.
void TOutputs::OrderedOutput(void* data, kde_output_order_v1*, const char* name)
{
    static_cast<TOutputs*>(data)->nextOrder_.emplace_back(name);
}

void TOutputs::OrderDone(void* data, kde_output_order_v1*)
{
    auto& self = *static_cast<TOutputs*>(data);
    self.orderNames_ = std::move(self.nextOrder_);
    self.nextOrder_.clear();
}

} // namespace Vcl::Wayland
