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

namespace {

bool IsLoneSurrogateAt(const String& text, size_t i)
{
    const Char c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
        return i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
    }
    return false;
}

// The pattern without its designators: the 24-hour clock.
String WithoutDesignators(const String& pattern)
{
    String out;
    size_t i = 0;
    while (i < pattern.size()) {
        const Char c = pattern[i];
        if (c == u'\'' || c == u'"') {
            const size_t close = pattern.find(c, i + 1);
            const size_t end = close == String::npos ? pattern.size() : close + 1;
            out.append(pattern, i, end - i);
            i = end;
            continue;
        }
        if (pattern.size() - i >= 4) {
            String word = pattern.substr(i, 4);
            for (Char& letter : word) {
                letter = letter >= u'A' && letter <= u'Z' ? static_cast<Char>(letter - u'A' + u'a') : letter;
            }
            if (word == u"ampm") {
                i += 4;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// The same name on the file systems that ignore case (NTFS, FAT, SMB shares, APFS): "am"
// and "AM" do not tell morning from evening there.
String NameKey(const String& designator)
{
    String key = Trim(designator);
    for (Char& c : key) {
        c = c >= u'a' && c <= u'z' ? static_cast<Char>(c - u'a' + u'A') : c;
    }
    return key;
}

} // namespace

String NameDesignator(const String& designator)
{
    String name = designator;
    for (size_t i = 0; i < name.size(); ++i) {
        const Char c = name[i];
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (control || IsLoneSurrogateAt(designator, i) ||
            String(u"/\\:*?\"<>|").find(c) != String::npos) {
            name[i] = u'-';
        }
    }
    return name;
}

TFormatSettings NameFormatSettings(const TFormatSettings& settings)
{
    TFormatSettings name = settings;
    name.TimeSeparator = u'-';
    name.TimeAMString = NameDesignator(settings.TimeAMString);
    name.TimePMString = NameDesignator(settings.TimePMString);
    if (NameKey(name.TimeAMString) == NameKey(name.TimePMString)) {
        name.LongTimeFormat = WithoutDesignators(settings.LongTimeFormat);
    }
    return name;
}

String TimeOfDayText(const TDateTime& time, const TFormatSettings& settings)
{
    const TFormatSettings name = NameFormatSettings(settings);
    // A locale's form may begin or end in a blank (beside a designator that is empty); a
    // name must not.
    return Trim(FormatDateTime(name.LongTimeFormat, time, name));
}

String TimeOfDayText(const TDateTime& time)
{
    FormatSettings.TimeSeparator = u'-';
    return TimeOfDayText(time, FormatSettings);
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
