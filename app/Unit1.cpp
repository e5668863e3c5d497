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

namespace {

// The empty file that holds the run's name. A run that fails gives the name back, so that
// no empty or partial picture is left behind.
class TNameReservation {
public:
    explicit TNameReservation(String path) : path_(std::move(path)) {}
    ~TNameReservation()
    {
        if (!kept_) {
            try {
                DeleteFile(path_);
            } catch (...) {
                // Out of memory while giving the name back: an empty file stays behind,
                // and the failure that ended the run is still the one shown.
            }
        }
    }
    TNameReservation(const TNameReservation&) = delete;
    TNameReservation& operator=(const TNameReservation&) = delete;

    void Keep() { kept_ = true; }

private:
    String path_;
    bool kept_ = false;
};

} // namespace

// The capture run. It happens while the window has never been shown, so the window is
// never in the picture.
void TTfrmMain::FormCreate(TObject* /*Sender*/)
{
    const String outputPath = BuildOutputPath();
    TNameReservation reservation(outputPath);
    {
        const std::unique_ptr<TBitmap> grabbed = CaptureScreen();
        imgScreen->Picture->SetBitmap(*grabbed);
    }
    SaveImageAsJpeg(imgScreen, outputPath);
    reservation.Keep();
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
