// The permission store's answer to Lookup("screenshot", "screenshot"): (a{sas}, v), read
// for the program outside a sandbox and for Kadrix's id (vcl/portal/Permission.cpp's
// ReadStoredAnswer). The store is a service on the session bus like any other.

#include "DbusInput.h"

#include "vcl/portal/Permission.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Fuzz::TMessage reply = Fuzz::Demarshal(data, size);
    if (reply == nullptr) {
        return 0;
    }
    for (const char* app : {"", "io.github.kadrix.Kadrix"}) {
        Vcl::Portal::ReadStoredAnswer(reply.get(), app);
    }
    return 0;
}
