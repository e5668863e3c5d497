// KWin's screenshot (org.kde.KWin.ScreenShot2.CaptureScreen): the answer's a{sv} that
// describes the picture (ReadKWinAnswer), the pipe KWin writes its rows into
// (ReadKWinPipe), and the rows into the bitmap (KWinPixelsToBitmap). The input is the length of
// the answer (4 bytes), the answer, the rectangle read, and then what KWin writes.

#include "DbusInput.h"
#include "Input.h"

#include "vcl/kwin/KWin.h"
#include "vcl/kwin/KWinPipe.h"
#include "vcl/screen/Geometry.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

// A pipe whose read end KWin's reader takes, with everything KWin wrote already in it and
// KWin's end closed; as much as the pipe holds.
bool FilledPipe(const uint8_t* bytes, size_t size, int& readEnd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    size_t written = 0;
    while (written < size) {
        const ssize_t count = write(ends[1], bytes + written, size - written);
        if (count <= 0) {
            break;
        }
        written += static_cast<size_t>(count);
    }
    close(ends[1]);
    readEnd = ends[0];
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::TInput input(data, size);
    const size_t answerSize = input.U32();
    if (answerSize > input.Left()) {
        return 0;
    }
    const Fuzz::TMessage answer = Fuzz::Demarshal(input.Rest(), answerSize);
    input.Bytes(answerSize);
    if (answer == nullptr) {
        return 0;
    }
    Vcl::Desktop::TArea rectangle{input.I32(), input.I32(), input.U16() % 257, input.U16() % 257};

    Vcl::KWin::TKWinPicture picture;
    if (!Vcl::KWin::ReadKWinAnswer(answer.get(), picture).empty()) {
        return 0;
    }
    int readEnd = -1;
    if (!FilledPipe(input.Rest(), input.Left(), readEnd)) {
        return 0;
    }
    std::vector<uint8_t> pixels;
    const Vcl::KWin::TPipeResult read =
        Vcl::KWin::ReadKWinPipe(readEnd, Vcl::Platform::TDeadline(std::chrono::seconds(5)), picture, pixels);
    close(readEnd);
    if (read.End != Vcl::KWin::TPipeEnd::Whole) {
        return 0;
    }
    // A whole picture holds its rows up to the last pixel, and nothing past the last row.
    if (pixels.size() < Vcl::KWin::KWinPictureBytes(picture) || pixels.size() > Vcl::KWin::KWinPipeBytes(picture)) {
        Fuzz::Finding("a picture read whole whose bytes are not the ones described",
                      std::to_string(pixels.size()) + " bytes kept, " +
                          std::to_string(Vcl::KWin::KWinPictureBytes(picture)) + " to " +
                          std::to_string(Vcl::KWin::KWinPipeBytes(picture)) + " described");
    }

    // The part of the rectangle on the picture, as KWin's reader copies it.
    const Vcl::Desktop::TArea on = Vcl::Desktop::ClipToSource(rectangle, picture.Width, picture.Height);
    if (on.Width > 0 && on.Height > 0) {
        const int stride = on.Width * 4;
        std::vector<uint8_t> out(static_cast<size_t>(stride) * static_cast<size_t>(on.Height));
        Vcl::KWin::KWinPixelsToBitmap(picture, pixels.data(), on.X, on.Y, on.Width, on.Height, out.data(), stride);
    }
    return 0;
}
