// The output naming and the JPEG export of the main window unit: no window and no screen
// take part, so these build and run wherever the library's system services do.

#include "Unit1.h"

#include "../vcl/Jpeg.h"

String EnsureScreenshotsFolder()
{
    const String folder = ExtractFilePath(GetModuleName()) + u"screenshots";
    if (!DirectoryExists(folder)) {
        // A failure shows later, when the file cannot be created there.
        CreateDir(folder);
    }
    return folder;
}

String BuildOutputPath(TLocalClock clock)
{
    const String folder = EnsureScreenshotsFolder() + PathDelim;
    FormatSettings.TimeSeparator = u'-';
    // One reading serves the date and the time of day: two readings on either side of
    // midnight would give the next day's date with the old day's time.
    const TDateTime now = Now(clock);
    const String timeText = FormatDateTime(FormatSettings.LongTimeFormat, now);
    const String dateText = FormatDateTime(u"yyyy-mm-dd", now);
    return folder + dateText + u"-" + timeText + u".jpg";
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
