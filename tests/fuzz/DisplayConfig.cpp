// Mutter's answer to GetCurrentState (org.gnome.Mutter.DisplayConfig): its monitors,
// modes, logical monitors with their scales and the layout mode, read into the workspace
// (vcl/mutter/DisplayConfig.cpp's ReadCurrentState), and the primary's place in a portal's
// picture of that workspace (PrimaryInPicture). The input is the picture's size (two
// 4-byte numbers), then the reply.

#include "DbusInput.h"
#include "Input.h"

#include "vcl/mutter/DisplayConfig.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::TInput input(data, size);
    const Vcl::Desktop::TSize picture{input.I32(), input.I32()};
    const Fuzz::TMessage reply = Fuzz::Demarshal(input.Rest(), input.Left());
    if (reply == nullptr) {
        return 0;
    }
    Vcl::Desktop::TWorkspace workspace;
    const std::error_code error = Vcl::Mutter::ReadCurrentState(reply.get(), workspace);
    // What became of a seed, for the one who writes them.
    if (std::getenv("KADRIX_FUZZ_TRACE") != nullptr) {
        std::fprintf(stderr, "state: %s, %zu monitors\n", error ? error.message().c_str() : "read",
                     workspace.Monitors.size());
    }
    if (error) {
        return 0;
    }
    // The primary is taken by its index.
    if (workspace.Primary >= workspace.Monitors.size()) {
        Fuzz::Finding("the primary is none of the monitors");
    }
    Vcl::Desktop::PrimaryInPicture(workspace, picture);
    return 0;
}
