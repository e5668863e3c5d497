// The desktop portal's picture: a PNG file that another process wrote, read into the
// primary monitor's rectangle (vcl/screen/PngFile.cpp). The input is the rectangle, then
// the file.

#include "Input.h"

#include "vcl/screen/PngFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::TInput input(data, size);
    Vcl::Desktop::TPixelTarget target;
    // A rectangle anywhere, of a size the harness can afford; the reader must refuse one
    // that does not lie within the picture.
    target.X = input.I32();
    target.Y = input.I32();
    target.Width = input.U16() % 513;
    target.Height = input.U16() % 513;
    target.Stride = target.Width * 4 + (input.U8() & 3) * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(target.Stride) * static_cast<size_t>(target.Height) + 1);
    target.Bits = pixels.data();

    // The reader takes a path, as the portal gives one: a file of memory of our own.
    const int fd = memfd_create("kadrix-fuzz-png", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    for (size_t written = 0; written < input.Left();) {
        const ssize_t count = write(fd, input.Rest() + written, input.Left() - written);
        if (count <= 0) {
            close(fd);
            return 0;
        }
        written += static_cast<size_t>(count);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const Vcl::Desktop::TPngResult result = Vcl::Desktop::ReadPngFile(path, target);
    close(fd);
    if (result && result.Detail.empty()) {
        Fuzz::Finding("a failure without its words");
    }
    return 0;
}
