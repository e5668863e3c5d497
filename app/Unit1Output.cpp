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

// Why the output folder could not be made, when it could not: the file that cannot be
// created in it later reports that reason, not the missing path's.
int outputFolderError = 0;

} // namespace

String EnsureScreenshotsFolder()
{
    int folderError = 0;
    return PrepareScreenshotsFolder(folderError);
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
    int folderError = 0;
    const String folder = PrepareScreenshotsFolder(folderError) + PathDelim;
    outputFolderError = folderError;
    // One reading serves the date and the time of day: two readings on either side of
    // midnight would give the next day's date with the old day's time.
    const TDateTime now = Now(clock);
    const String timeText = TimeOfDayText(now);
    const String dateText = FormatDateTime(u"yyyy-mm-dd", now);
    return folder + dateText + u"-" + timeText + u".jpg";
}

std::unique_ptr<TNewFileStream> CreateOutputFile(const String& OutputPath)
{
    return std::make_unique<TNewFileStream>(OutputPath, outputFolderError);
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
