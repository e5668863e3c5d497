/*
 * Checks how a locale's time conventions turn into the values that TimeLocaleValue gives for a
 * TLocaleItem, and how TFormatSettings::Create builds a long time format from those values. Some
 * tests ask locales of the C library, so they depend on what the machine has installed; others
 * pass hand-made TTimeConventions and need only the codeset converter. The last test goes on to
 * the finished time text and holds it to what a file name can carry. Two tests change state of the
 * whole process, LC_ALL and the global FormatSettings, and put it back at their end.
 */
#include "app/Unit1.h"
#include "vcl/SysUtils.h"
#include "vcl/posix/Locale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
#include <optional>
#include <string>

using namespace Vcl;
using namespace Vcl::Platform;

namespace {

using TText = std::optional<std::string>;
constexpr std::nullopt_t none = std::nullopt;

// Keeps "no value" apart from an empty text: nullopt stays nullopt, while an empty String becomes
// "". The rows for de_DE (empty designators) and xx_XX (no answer) differ in just this.
TText Utf8(const std::optional<String>& text)
{
    if (!text) {
        return std::nullopt;
    }
    return ToUtf8(*text);
}

// A locale made by name, for LC_TIME only, as the program makes the environment's.
class TTimeLocale {
public:
    // For a name the C library cannot load, newlocale returns 0 and the object keeps that. The
    // xx_XX row relies on it: TimeLocaleValue must then answer none for each item.
    explicit TTimeLocale(const char* name) : locale_(newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0))) {}
    ~TTimeLocale()
    {
        // freelocale takes only a handle that newlocale made, so a failed load is skipped.
        if (locale_ != static_cast<locale_t>(0)) {
            freelocale(locale_);
        }
    }
    // The object owns the handle; a copy would free it a second time.
    TTimeLocale(const TTimeLocale&) = delete;
    TTimeLocale& operator=(const TTimeLocale&) = delete;

    // Lets the object itself serve as the query that TFormatSettings::Create calls.
    std::optional<String> operator()(TLocaleItem item) const { return TimeLocaleValue(locale_, item); }

private:
    locale_t locale_;
};

TEST(LocaleTest, InstalledLocales)
{
    // The values are digits as text: kind "0" is a 12-hour clock and "1" a 24-hour one; position
    // "0" puts the designator after the time and "1" before it.
    struct Row {
        const char* name;
        TText kind, leadingZero, position, am, pm, separator;
    };
    const Row rows[] = {
        // T_FMT is %r: everything from the 12-hour format.
        {"en_US.UTF-8", "0", "1", "0", "AM", "PM", ":"},
        // %T and no 12-hour format at all: no designator position, empty designators.
        {"de_DE.UTF-8", "1", "1", none, "", "", ":"},
        // A 24-hour T_FMT; the designator stands first in the 12-hour one. "시 " is no
        // one-character separator.
        {"ko_KR.UTF-8", "1", "1", "1", "\xEC\x98\xA4\xEC\xA0\x84", "\xEC\x98\xA4\xED\x9B\x84", none},
        // ASCII, through the codeset converter.
        {"C", "1", "1", "0", "AM", "PM", ":"},
        {"xx_XX.UTF-8", none, none, none, none, none, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TTimeLocale locale(row.name);
        EXPECT_EQ(Utf8(locale(TLocaleItem::TimeFormatKind)), row.kind);
        EXPECT_EQ(Utf8(locale(TLocaleItem::HourLeadingZero)), row.leadingZero);
        EXPECT_EQ(Utf8(locale(TLocaleItem::DesignatorPosition)), row.position);
        EXPECT_EQ(Utf8(locale(TLocaleItem::AmDesignator)), row.am);
        EXPECT_EQ(Utf8(locale(TLocaleItem::PmDesignator)), row.pm);
        EXPECT_EQ(Utf8(locale(TLocaleItem::TimeSeparator)), row.separator);
    }
}

// Forms the installed locales do not use: glibc's flags and modifiers, the composite
// conversions and literal percent signs.
TEST(LocaleTest, TimeFormats)
{
    struct Row {
        const char* format;
        const char* amPmFormat;
        TText kind, leadingZero, position, separator;
    };
    // The first hour conversion decides kind and zero: %l and %k pad with a blank, so "0", and of
    // several flags the last counts, so %-0l gives "1". %r stands for amPmFormat: "%P %r" becomes
    // "%P %I:%M %p", whose first designator precedes the hour, so position "1". A %r inside
    // amPmFormat is not expanded again and leaves no hour. The separator is the single character
    // between hour and minute; " h " is three, so none.
    const Row rows[] = {
        {"%l:%M:%S %p", "", "0", "0", "0", ":"},
        {"%k.%M", "", "1", "0", none, "."},
        {"%-I.%M %P", "", "0", "0", "0", "."},
        {"%_H:%M", "", "1", "0", none, ":"},
        {"%0k:%M", "", "1", "1", none, ":"},
        {"%-0l:%M", "", "0", "1", none, ":"},
        {"%OH:%OM", "%p %EI:%M", "1", "1", "1", ":"},
        {"%R", "%I:%M %p", "1", "1", "0", ":"},
        {"%P %r", "%I:%M %p", "0", "1", "1", ":"},
        {"%r", "%r", none, none, none, none},
        {"%%H:%M", "", none, none, none, none},
        {"%H%M", "%p%I%M", "1", "1", "1", none},
        {"%H h %M", "", "1", "1", none, none},
        {"%H:", "", "1", "1", none, none},
        {"", "", none, none, none, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.format) + " / " + row.amPmFormat);
        const TTimeConventions conventions{row.format, row.amPmFormat, "AM", "PM", "UTF-8"};
        EXPECT_EQ(Utf8(TimeLocaleValue(conventions, TLocaleItem::TimeFormatKind)), row.kind);
        EXPECT_EQ(Utf8(TimeLocaleValue(conventions, TLocaleItem::HourLeadingZero)), row.leadingZero);
        EXPECT_EQ(Utf8(TimeLocaleValue(conventions, TLocaleItem::DesignatorPosition)), row.position);
        EXPECT_EQ(Utf8(TimeLocaleValue(conventions, TLocaleItem::TimeSeparator)), row.separator);
    }
}

TEST(LocaleTest, TextInTheLocalesCodeset)
{
    struct Row {
        const char* codeset;
        const char* text;
        TText converted;
    };
    // The first row's four bytes are two Korean characters, three bytes each in UTF-8. An unknown
    // codeset gives none even for plain ASCII; the bytes are not passed through unconverted.
    const Row rows[] = {
        {"EUC-KR", "\xBF\xC0\xC0\xFC", "\xEC\x98\xA4\xEC\xA0\x84"},
        {"ISO-8859-1", "\xC4M", "\xC3\x84M"},
        // Cut off inside a character.
        {"EUC-KR", "\xBF\xC0\xC0", none},
        {"NO-SUCH-CODESET", "AM", none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codeset);
        const TTimeConventions conventions{"%I:%M", "", row.text, row.text, row.codeset};
        EXPECT_EQ(Utf8(TimeLocaleValue(conventions, TLocaleItem::AmDesignator)), row.converted);
    }
    // The separator is one character once converted, not one byte.
    const TTimeConventions korean{"%H\xBD\xC3%M", "", "", "", "EUC-KR"};
    // BD C3 is one EUC-KR character, three bytes in UTF-8. It is the one in ko_KR's format above,
    // where the blank after it makes two characters and so no separator.
    EXPECT_EQ(Utf8(TimeLocaleValue(korean, TLocaleItem::TimeSeparator)), "\xEC\x8B\x9C");
}

// The environment names the locale; one that the C library cannot load leaves the C locale
// in force, as for every other program: a 24-hour clock with the hour's zero.
TEST(LocaleTest, EnvironmentsLocaleOrTheCLocale)
{
    struct Row {
        const char* lcAll;
        const char* longTimeFormat;
    };
    const Row rows[] = {
        {"en_US.UTF-8", "hh:mm:ss AMPM"},
        {"de_DE.UTF-8", "hh:mm:ss"},
        {"xx_XX.UTF-8", "hh:mm:ss"},
        {"C", "hh:mm:ss"},
    };
    const char* saved = getenv("LC_ALL");
    // Copied before the loop because setenv may invalidate the text getenv points to; afterwards
    // the pointer serves only to tell set from unset.
    const std::string savedValue = saved != nullptr ? saved : "";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lcAll);
        // LC_ALL outranks LC_TIME and LANG, so the machine's own values of those cannot change a
        // row's result.
        setenv("LC_ALL", row.lcAll, 1);
        const locale_t locale = TimeLocaleFromEnvironment();
        ASSERT_NE(locale, static_cast<locale_t>(0));
        const TFormatSettings settings =
            TFormatSettings::Create([locale](TLocaleItem item) { return TimeLocaleValue(locale, item); });
        // The settings are read after the handle is gone, so Create must have finished its queries
        // by the time it returns.
        freelocale(locale);
        EXPECT_EQ(ToUtf8(settings.LongTimeFormat), row.longTimeFormat);
    }
    if (saved != nullptr) {
        setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

TEST(LocaleTest, FormatSettingsFromTheLocale)
{
    struct Row {
        const char* name;
        const char* longTimeFormat;
    };
    // ko_KR has both designators, but its clock is a 24-hour one, so AMPM stays out of the format.
    const Row rows[] = {
        {"en_US.UTF-8", "hh:mm:ss AMPM"},
        {"ko_KR.UTF-8", "hh:mm:ss"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TTimeLocale locale(row.name);
        // Passed by reference because TTimeLocale cannot be copied.
        const TFormatSettings settings = TFormatSettings::Create(std::cref(locale));
        EXPECT_EQ(ToUtf8(settings.LongTimeFormat), row.longTimeFormat);
    }
}

// Every locale the C library has: the time of day as a name holds it is text a file name
// can carry, and tells 04:30 from 16:30.
TEST(LocaleTest, TimeTextOfEveryInstalledLocale)
{
    std::vector<std::string> names;
    {
        // The deleter closes the pipe at the end of the block, and unique_ptr does not call it for
        // a null pointer, so a failed popen reaches the check below.
        const std::unique_ptr<FILE, int (*)(FILE*)> list(popen("locale -a", "r"), pclose);
        ASSERT_NE(list, nullptr);
        char line[256];
        while (std::fgets(line, sizeof line, list.get()) != nullptr) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
                name.pop_back();
            }
            if (!name.empty()) {
                names.push_back(name);
            }
        }
    }
    // With no names the loop below would pass without having checked anything.
    ASSERT_FALSE(names.empty());
    const TFormatSettings saved = FormatSettings;
    // Twelve hours apart, so a 12-hour clock writes 4:30 for both and only the designators tell
    // them apart.
    const TDateTime morning{2024, 3, 5, 4, 30, 0};
    const TDateTime evening{2024, 3, 5, 16, 30, 0};
    int checked = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const TTimeLocale locale(name.c_str());
        // TimeOfDayText is given no settings, so the locale's go into the global. The checks in
        // this loop are EXPECTs, which do not leave the test, so a failed one cannot skip the
        // restore below.
        FormatSettings = TFormatSettings::Create(std::cref(locale));
        const String texts[] = {TimeOfDayText(morning), TimeOfDayText(evening)};
        for (const String& text : texts) {
            const std::string utf8 = ToDisplayUtf8(text);
            EXPECT_EQ(FromUtf8(utf8), text) << "not valid UTF-8: " << utf8;
            EXPECT_FALSE(text.empty());
            // A slash would make the name a path; the others are characters Windows refuses in
            // names. The colon is the usual separator in the locales themselves.
            EXPECT_EQ(text.find_first_of(u"/\\:*?\"<>|"), String::npos) << utf8;
            for (const Char c : text) {
                EXPECT_FALSE(c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) << "control character in " << utf8;
            }
            // Blanks, and the no-break and narrow spaces that designators hold.
            auto blank = [](Char c) { return c == u' ' || c == 0xA0 || c == 0x202F || (c >= 0x2000 && c <= 0x200A); };
            // The test for empty text is repeated because the EXPECT above does not stop the test,
            // and front() and back() of an empty string are undefined.
            EXPECT_FALSE(!text.empty() && (blank(text.front()) || blank(text.back())))
                << "white space at an end of '" << utf8 << "'";
        }
        EXPECT_NE(texts[0], texts[1]) << "morning and evening both read '" << ToUtf8(texts[0]) << "'";
        ++checked;
    }
    FormatSettings = saved;
    // The number depends on the machine, so it is printed rather than checked.
    std::printf("time texts of %d locales checked\n", checked);
}

} // namespace
