// Mutter's answer to GetCurrentState (org.gnome.Mutter.DisplayConfig): which logical
// monitor is primary, and where (vcl/mutter/DisplayConfig.cpp).

#include "DbusInput.h"

#include "vcl/mutter/DisplayConfigReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Fuzz::TMessage reply = Fuzz::Demarshal(data, size);
    if (reply == nullptr) {
        return 0;
    }
    Vcl::Desktop::TPoint corner;
    Vcl::Mutter::ReadPrimaryCorner(reply.get(), corner);
    return 0;
}
