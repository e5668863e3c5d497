#include "Unit1.h"

#include "../vcl/WinApi.h"

using namespace Vcl::Winapi;

TTfrmMain* TfrmMain = nullptr;

void TTfrmMain::DeclarePublished(TPublished& published)
{
    published.Field("imgScreen", imgScreen);
    published.Method("FormCreate", this, &TTfrmMain::FormCreate);
    published.Method("FormActivate", this, &TTfrmMain::FormActivate);
}

// The capture run. It happens while the window has never been shown, so the window is
// never in the picture.
void TTfrmMain::FormCreate(TObject* /*Sender*/)
{
    const String outputPath = BuildOutputPath();
    // The picture is written under no name and named only once it is whole, so a run
    // ended at any instant leaves no empty or partial file. A folder that takes no file
    // fails here, before the screen is read.
    const std::unique_ptr<TNewFileStream> output = CreateOutputFile(outputPath);
    {
        const std::unique_ptr<TBitmap> grabbed = CaptureScreen();
        imgScreen->Picture->SetBitmap(*grabbed);
    }
    SaveImageAsJpeg(imgScreen, *output);
    const String savedPath = output->Commit();
    // What fails from here on (no display for the window, in a Wayland session without
    // XWayland) fails with the picture on disk: the message says so, and where.
    Application->OnException = [savedPath](TObject* /*Sender*/, const std::exception_ptr& error) {
        const String reason = ExceptionDisplayText(error);
        Application->ShowException(std::make_exception_ptr(
            Exception(Format(u"The screenshot was saved as \"%s\", but its window cannot be shown. %s",
                             {savedPath, reason}))));
    };
}

void TTfrmMain::FormActivate(TObject* /*Sender*/)
{
    Close();
}

std::unique_ptr<TBitmap> CaptureScreen()
{
    return CaptureScreenRect(0, 0, Screen->Width(), Screen->Height());
}

namespace {

// A screen that cannot be read (a locked or secure desktop) must not pass for a white
// screenshot.
[[noreturn]] void RaiseScreenReadError()
{
    const int code = GetLastError();
    const String reason = code != 0 ? SysErrorMessage(code) : String(u"The system gave no reason");
    throw EOSError(Format(u"Cannot read the screen. %s", {reason}));
}

} // namespace

std::unique_ptr<TBitmap> CaptureScreenRect(int Left, int Top, int Right, int Bottom)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(Right - Left);
    bitmap->SetHeight(Bottom - Top);

    const HDC screenDC = GetDC(nullptr);
    if (screenDC == nullptr) {
        RaiseScreenReadError();
    }
    const TScreenDCRelease releaseScreenDC(nullptr, screenDC);
    // SRCCOPY alone: CAPTUREBLT would make layered windows flicker.
    if (!BitBlt(bitmap->Canvas()->Handle(), 0, 0, bitmap->Width(), bitmap->Height(), screenDC, Left, Top,
                SRCCOPY)) {
        RaiseScreenReadError();
    }
    return bitmap;
}
