// The desktop portal's picture: a PNG file that another process wrote, read into the
// primary monitor's rectangle (vcl/screen/PngFile.cpp), either as it is or through the
// crop that the workspace's layout places in it (PrimaryInPicture), resampled where the
// picture holds the primary at another scale. The input is a byte that chooses, the
// workspace (for the crop: its monitors' layout rectangles and pixels, the primary), the
// rectangle read, then the file.

#include "Input.h"

#include "vcl/screen/PngFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::TInput input(data, size);
    const bool cropped = (input.U8() & 1) != 0;
    Vcl::Desktop::TWorkspace workspace;
    if (cropped) {
        workspace.Monitors.resize(input.U8() % 3 + 1);
        for (Vcl::Desktop::TWorkspaceMonitor& monitor : workspace.Monitors) {
            monitor.Layout = {input.I32(), input.I32(), input.I32(), input.I32()};
            monitor.Pixels = {input.U16() % 4097, input.U16() % 4097};
        }
        workspace.Primary = input.U8() % workspace.Monitors.size();
    }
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
    // As the portal's reader asks for the crop.
    const Vcl::Desktop::TCropOf cropOf = [&workspace](Vcl::Desktop::TSize picture, std::string& why) {
        std::optional<Vcl::Desktop::TWorkspaceCrop> crop = Vcl::Desktop::PrimaryInPicture(workspace, picture);
        if (!crop) {
            why = "a picture of another layout";
        }
        return crop;
    };
    const Vcl::Desktop::TPngResult result =
        cropped ? Vcl::Desktop::ReadPngFile(path, cropOf, target) : Vcl::Desktop::ReadPngFile(path, target);
    close(fd);
    // What became of a seed, for the one who writes them.
    if (std::getenv("KADRIX_FUZZ_TRACE") != nullptr) {
        std::fprintf(stderr, "read: %s\n", result ? result.Detail.c_str() : "read");
    }
    if (result && result.Detail.empty()) {
        Fuzz::Finding("a failure without its words");
    }
    return 0;
}
