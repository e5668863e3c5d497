// The desktop portal's Response signal, as any program on the session bus can send it:
// its response code and results, and the picture file its URI names, which kadrix reads
// and then deletes (vcl/portal/Response.h: ReadResponse, FileOfUri).

#include "DbusInput.h"
#include "Input.h"

#include "vcl/portal/Response.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Fuzz::TMessage signal = Fuzz::Demarshal(data, size);
    if (signal == nullptr) {
        return 0;
    }
    std::string file;
    if (Vcl::Portal::ReadResponse(signal.get(), file)) {
        return 0;
    }
    // The file is opened and unlinked by its path: one cut short at a NUL is another file.
    if (file.find('\0') != std::string::npos) {
        Fuzz::Finding("the picture's path holds a NUL", file);
    }
    if (file.empty() || file[0] != '/') {
        Fuzz::Finding("the picture's path is not absolute", file);
    }
    return 0;
}
