// The output naming and the JPEG export of the main window unit: no window and no screen
// take part, so these build and run wherever the library's system services do.

#include "Unit1.h"

#include "../vcl/Jpeg.h"

namespace {

// A folder, made to exist when it is missing. When it could not be made, folderError
// holds the system's reason.
String PrepareFolder(const String& folder, int& folderError)
{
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

String ScreenshotsFolder()
{
    return ExtractFilePath(GetModuleName()) + u"screenshots";
}

} // namespace

String EnsureScreenshotsFolder()
{
    int folderError = 0;
    return PrepareFolder(ScreenshotsFolder(), folderError);
}

String TimeOfDayText(const TDateTime& time)
{
    FormatSettings.TimeSeparator = u'-';
    // A locale's form may begin or end in a blank (beside a designator that is empty); a
    // name must not.
    return Trim(FormatDateTime(FormatSettings.LongTimeFormat, time));
}

String BuildOutputPath(TLocalClock clock)
{
    const String folder = EnsureScreenshotsFolder() + PathDelim;
    // One reading serves the date and the time of day: two readings on either side of
    // midnight would give the next day's date with the old day's time.
    const TDateTime now = Now(clock);
    const String timeText = TimeOfDayText(now);
    const String dateText = FormatDateTime(u"yyyy-mm-dd", now);
    return folder + dateText + u"-" + timeText + u".jpg";
}

std::unique_ptr<TNewFileStream> CreateOutputFile(const String& OutputPath)
{
    // A path in the output folder that is still missing: the folder could not be made when
    // the path was built. Trying once more tells why, so that the file that cannot be
    // created reports the folder's reason, not the missing path's. Other folders are
    // never made here.
    int folderError = 0;
    const String folder = ExcludeTrailingPathDelimiter(ExtractFilePath(OutputPath));
    if (folder == ScreenshotsFolder()) {
        PrepareFolder(folder, folderError);
    }
    return std::make_unique<TNewFileStream>(OutputPath, folderError);
}

namespace {

void AssignHeldPicture(TJPEGImage& jpeg, TImage* Image)
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(Image->Picture->Graphic())) {
        jpeg.Assign(*bitmap);
    } else {
        // A control without a picture gives an empty file.
        const TBitmap empty;
        jpeg.Assign(empty);
    }
    jpeg.CompressionQuality = 90;
}

} // namespace

void SaveImageAsJpeg(TImage* Image, const String& FileName)
{
    TJPEGImage jpeg;
    AssignHeldPicture(jpeg, Image);
    jpeg.SaveToFile(FileName);
}

void SaveImageAsJpeg(TImage* Image, TStream& Stream)
{
    TJPEGImage jpeg;
    AssignHeldPicture(jpeg, Image);
    jpeg.SaveToStream(Stream);
}
