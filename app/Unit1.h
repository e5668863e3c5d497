#pragma once

#include "../vcl/ExtCtrls.h"
#include "../vcl/Forms.h"
#include "../vcl/Graphics.h"
#include "../vcl/SysUtils.h"

#include <memory>
#include <string_view>

using namespace Vcl;

// The main window. Creating it takes the screenshot; its first activation closes it.
class TTfrmMain : public TForm {
public:
    static constexpr std::string_view StaticClassName = "TTfrmMain";

    explicit TTfrmMain(TComponent* Owner) : TForm(Owner) {}

    TImage* imgScreen = nullptr;

    void FormCreate(TObject* Sender);
    void FormActivate(TObject* Sender);

    std::string_view ClassName() const override { return StaticClassName; }

protected:
    void DeclarePublished(TPublished& published) override;
};

extern TTfrmMain* TfrmMain;

// The output folder, "screenshots" beside the executable, made to exist.
String EnsureScreenshotsFolder();
// The output folder, the local date and the time of day in the locale's form, ".jpg"; with
// " (2)", " (3)", ... before the extension when the name is taken. The file is created
// empty, so the name is this run's alone; raises EFCreateError when it cannot be.
String BuildOutputPath(TLocalClock clock = GetLocalTime);

// The primary screen, as a new bitmap owned by the caller.
std::unique_ptr<TBitmap> CaptureScreen();
std::unique_ptr<TBitmap> CaptureScreenRect(int Left, int Top, int Right, int Bottom);

// Writes the picture that the image control holds as a JPEG file of quality 90.
void SaveImageAsJpeg(TImage* Image, const String& FileName);
