#pragma once

#include "../vcl/Classes.h"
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
// A designator as a name holds it: each character that would change the path or that a
// file system refuses (/ \ : * ? " < > |, control characters, lone surrogates) as "-",
// as the time separator is.
String NameDesignator(const String& designator);
// The settings a time of day is written with in a name: "-" between its fields, the
// designators as NameDesignator writes them, and the 24-hour clock when those are the
// same once blanks at their ends and the case of A to Z are set aside, so that morning
// and evening never share a name.
TFormatSettings NameFormatSettings(const TFormatSettings& settings);
// The time of day as a name holds it: the locale's form with the settings above and no
// white space at either end.
String TimeOfDayText(const TDateTime& time, const TFormatSettings& settings);
// The same under FormatSettings; sets its time separator to "-".
String TimeOfDayText(const TDateTime& time);
// The output folder, the local date and the time of day in the locale's form, ".jpg".
String BuildOutputPath(TLocalClock clock = GetLocalTime);
// The file the picture for that path is written into: it takes the path's name, or the
// next free " (2)", " (3)", ... when committed whole, and replaces nothing. Raises
// EFCreateError when the output folder takes no file.
std::unique_ptr<TNewFileStream> CreateOutputFile(const String& OutputPath);

// The primary screen, as a new bitmap owned by the caller.
std::unique_ptr<TBitmap> CaptureScreen();
std::unique_ptr<TBitmap> CaptureScreenRect(int Left, int Top, int Right, int Bottom);

// Writes the picture that the image control holds as a JPEG file of quality 90.
void SaveImageAsJpeg(TImage* Image, const String& FileName);
// The same into a stream.
void SaveImageAsJpeg(TImage* Image, TStream& Stream);
