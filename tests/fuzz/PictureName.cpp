// The locale's time conventions into the picture's name: the C library's T_FMT,
// T_FMT_AMPM, designators and their codeset (vcl/posix/Locale.cpp), the format settings
// made of them (TFormatSettings::Create, FormatDateTime) and the name of the unit that
// builds it (app/Unit1Output.cpp). Locale data comes from files anyone can compile
// (localedef, a private LOCPATH). Whatever they hold, the name must stay one name inside
// the screenshots folder, of characters every file system takes, and morning and evening
// must never share it.

#include "Input.h"

#include "app/Unit1.h"
#include "vcl/posix/Locale.h"

#include <array>

namespace {

Vcl::TSystemTime reading;

Vcl::TSystemTime Reading()
{
    return reading;
}

std::string Shown(const Vcl::String& text)
{
    return Vcl::ToUtf8(text);
}

// The name after the folder, checked to be one name there.
Vcl::String NameOf(const Vcl::String& path, const Vcl::String& folder)
{
    if (path.compare(0, folder.size(), folder) != 0) {
        Fuzz::Finding("the picture's path leaves the screenshots folder", Shown(path));
    }
    const Vcl::String name = path.substr(folder.size());
    for (const char16_t c : name) {
        if (c < 0x20 || c == 0x7F || Vcl::String(u"/\\:*?\"<>|").find(c) != Vcl::String::npos) {
            Fuzz::Finding("the picture's name holds a character that changes the path or that file systems refuse",
                          Shown(name));
        }
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::TInput input(data, size);
    static constexpr std::array<const char*, 6> codesets{"UTF-8", "ISO-8859-1", "EUC-JP", "KOI8-R",
                                                        "ANSI_X3.4-1968", ""};
    Vcl::Platform::TTimeConventions conventions;
    const uint8_t codeset = input.U8();
    conventions.Codeset = codeset < codesets.size() ? codesets[codeset] : input.Text();
    conventions.TimeFormat = input.Text();
    conventions.AmPmTimeFormat = input.Text();
    conventions.AmText = input.Text();
    conventions.PmText = input.Text();
    const int hour = input.U8() % 12;
    const int minute = input.U8() % 60;
    const int second = input.U8() % 60;

    Vcl::FormatSettings = Vcl::TFormatSettings::Create(
        [&conventions](Vcl::TLocaleItem item) { return Vcl::Platform::TimeLocaleValue(conventions, item); });
    const Vcl::TFormatSettings settings = Vcl::FormatSettings;
    const Vcl::String folder = Vcl::ExtractFilePath(Vcl::GetModuleName()) + u"screenshots/";

    // The same minute in the morning and in the evening.
    reading = {2026, 3, 5, hour, minute, second, 0};
    const Vcl::String morning = NameOf(BuildOutputPath(Reading), folder);
    Vcl::FormatSettings = settings;
    reading.Hour = hour + 12;
    const Vcl::String evening = NameOf(BuildOutputPath(Reading), folder);
    if (morning == evening) {
        Fuzz::Finding("morning and evening give one name", Shown(morning));
    }
    return 0;
}
