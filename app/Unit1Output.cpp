// The output naming and the JPEG export of the main window unit: no window and no screen
// take part, so these build and run wherever the library's system services do.

#include "Unit1.h"

#include "../vcl/Jpeg.h"

namespace {

// The output folder, made to exist when it is missing. When it could not be made,
// folderError holds the system's reason; the file that cannot be created in it later
// reports that reason, not the missing path's.
String PrepareScreenshotsFolder(int& folderError)
{
    const String folder = ExtractFilePath(GetModuleName()) + u"screenshots";
    if (!DirectoryExists(folder)) {
        int errorCode = 0;
        // Something of that name that is no folder tells its own story when the file
        // cannot be made inside it.
        if (CreateDir(folder, errorCode) == TCreateResult::Failed) {
            folderError = errorCode;
        }
    }
    return folder;
}

// More than any one second can take; past it something other than our own runs fills the
// folder.
constexpr int MostNamesTried = 9999;

// Claims the first free name of BASE.jpg, BASE (2).jpg, BASE (3).jpg, ... by creating it
// empty, so that no file already there is replaced and no other run started at the same
// moment can take the same one.
String ReserveFileName(const String& base, int folderError)
{
    for (int number = 1;; ++number) {
        const String path = number == 1 ? base + u".jpg" : base + u" (" + IntToStr(number) + u").jpg";
        int errorCode = 0;
        const TCreateResult result = FileCreateNew(path, errorCode);
        if (result == TCreateResult::Created) {
            return path;
        }
        if (result == TCreateResult::Failed || number == MostNamesTried) {
            const int reason = folderError != 0 ? folderError : errorCode;
            throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {ExpandFileName(path), SysErrorMessage(reason)}));
        }
    }
}

} // namespace

String EnsureScreenshotsFolder()
{
    int folderError = 0;
    return PrepareScreenshotsFolder(folderError);
}

String BuildOutputPath(TLocalClock clock)
{
    int folderError = 0;
    const String folder = PrepareScreenshotsFolder(folderError) + PathDelim;
    FormatSettings.TimeSeparator = u'-';
    // One reading serves the date and the time of day: two readings on either side of
    // midnight would give the next day's date with the old day's time.
    const TDateTime now = Now(clock);
    const String timeText = FormatDateTime(FormatSettings.LongTimeFormat, now);
    const String dateText = FormatDateTime(u"yyyy-mm-dd", now);
    return ReserveFileName(folder + dateText + u"-" + timeText, folderError);
}

void SaveImageAsJpeg(TImage* Image, const String& FileName)
{
    TJPEGImage jpeg;
    if (auto* bitmap = dynamic_cast<TBitmap*>(Image->Picture->Graphic())) {
        jpeg.Assign(*bitmap);
    } else {
        // A control without a picture gives an empty file.
        const TBitmap empty;
        jpeg.Assign(empty);
    }
    jpeg.CompressionQuality = 90;
    jpeg.SaveToFile(FileName);
}
