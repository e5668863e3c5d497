#pragma once

// The compositor's outputs as the run found them, and which one is the primary: wl_output's
// modes and transforms, xdg-output's logical places, and KDE's order of the outputs.

#include "../screen/Geometry.h"
#include "Connection.h"

#include "kde-output-order-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <deque>
#include <string>
#include <vector>

namespace Vcl::Wayland {

template <>
void TProxyDestroy<wl_output>::operator()(wl_output* output) const;
template <>
void TProxyDestroy<zxdg_output_v1>::operator()(zxdg_output_v1* output) const;
template <>
void TProxyDestroy<zxdg_output_manager_v1>::operator()(zxdg_output_manager_v1* manager) const;
template <>
void TProxyDestroy<kde_output_order_v1>::operator()(kde_output_order_v1* order) const;

struct TOutput : Desktop::TOutputGeometry {
    TProxy<wl_output> Output;
    TProxy<zxdg_output_v1> Xdg;
    std::string Name; // wl_output's (version 4), else xdg-output's
    // Once the primary is chosen, the mode is the one the picture's bitmap is made for: a
    // later one is the output changing its size while it is read, not a size to read at.
    bool ModeKept = false;
};

class TOutputs {
public:
    // Takes the globals that describe outputs (wl_output, xdg-output's manager, KDE's output
    // order); false for any other.
    bool Offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);

    // Ends the list with the outputs announced so far and asks for their logical places;
    // those answers come with the next roundtrip.
    void Close();

    bool Empty() const { return outputs_.empty(); }
    // The layout, outputs in the order announced.
    std::vector<Desktop::TOutputGeometry> Layout() const;
    // Takes the primary output, once the answers to Close have come. It stays the one read
    // for the run, whatever the compositor says later.
    void ChoosePrimary();
    size_t PrimaryIndex() const { return primary_; }
    // Whether the compositor named the primary in its output order, as against the output
    // at the layout's origin standing in.
    bool PrimaryOrdered() const { return ordered_; }
    const TOutput& Primary() const { return outputs_[primary_]; }
    // KDE Plasma, told by its output order.
    bool Plasma() const { return order_ != nullptr; }

private:
    static void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                         const char*, int32_t transform);
    static void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t);
    static void OutputDone(void*, wl_output*) {}
    static void Scale(void* data, wl_output*, int32_t factor);
    static void Name(void* data, wl_output*, const char* name);
    static void Description(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener OutputListener{Geometry, Mode, OutputDone, Scale, Name, Description};

    static void LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y);
    static void LogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height);
    static void XdgDone(void*, zxdg_output_v1*) {}
    static void XdgName(void* data, zxdg_output_v1*, const char* name);
    static void XdgDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener XdgOutputListener{LogicalPosition, LogicalSize, XdgDone, XdgName,
                                                               XdgDescription};

    static void OrderedOutput(void* data, kde_output_order_v1*, const char* name);
    static void OrderDone(void* data, kde_output_order_v1*);
    static constexpr kde_output_order_v1_listener OutputOrderListener{OrderedOutput, OrderDone};

    // The managers first, so that the outputs' proxies go before them.
    TProxy<zxdg_output_manager_v1> xdgManager_;
    TProxy<kde_output_order_v1> order_;
    std::vector<std::string> orderNames_;
    std::vector<std::string> nextOrder_;
    // A deque keeps the earlier outputs where they are: their listeners point at them.
    std::deque<TOutput> outputs_;
    bool closed_ = false;
    size_t primary_ = 0;
    bool ordered_ = false;
};

} // namespace Vcl::Wayland
