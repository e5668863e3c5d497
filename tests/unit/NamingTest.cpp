#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace {

using TLocale = std::map<TLocaleItem, String>;

TFormatSettings SettingsFor(const TLocale& locale)
{
    return TFormatSettings::Create([&](TLocaleItem item) -> std::optional<String> {
        const auto found = locale.find(item);
        if (found == locale.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

// The clock the naming reads, as a list of readings handed out one per call.
std::vector<TSystemTime> clockReadings;
int clockCalls = 0;

TSystemTime TestClock()
{
    const TSystemTime reading = clockReadings.at(static_cast<size_t>(std::min<int>(clockCalls, clockReadings.size() - 1)));
    ++clockCalls;
    return reading;
}

class NamingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = FormatSettings;
        clockCalls = 0;
        // The folder is the tests' own; what an interrupted run left there would take names.
        std::filesystem::remove_all(std::filesystem::path(ToUtf8(Folder())));
    }
    void TearDown() override { FormatSettings = saved_; }

    static String Folder() { return ExtractFilePath(GetModuleName()) + u"screenshots" + PathDelim; }

    // The file name that BuildOutputPath gives under the locale at the given readings,
    // after checking the folder part. The name is only a name: nothing is made under it.
    String NameAt(const TLocale& locale, std::vector<TSystemTime> readings)
    {
        FormatSettings = SettingsFor(locale);
        clockReadings = std::move(readings);
        const String path = BuildOutputPath(TestClock);
        const String folder = Folder();
        EXPECT_EQ(ToUtf8(path.substr(0, folder.size())), ToUtf8(folder));
        EXPECT_TRUE(DirectoryExists(ExcludeTrailingPathDelimiter(folder)));
        EXPECT_EQ(FormatSettings.TimeSeparator, u'-');
        EXPECT_EQ(FileContent(path), std::nullopt) << "the naming made a file";
        return path.substr(folder.size());
    }

    // What the folder holds, hidden files too, by name.
    static std::vector<std::string> FolderEntries()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ToUtf8(Folder())))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::optional<std::string> FileContent(const String& path)
    {
        std::ifstream file(std::filesystem::path(path), std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    TFormatSettings saved_;
};

constexpr TSystemTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return TSystemTime{year, month, day, hour, minute, second, ms};
}

TLocale Locale(const char16_t* kind, const char16_t* leadingZero, const char16_t* position)
{
    return {{TLocaleItem::TimeFormatKind, kind},
            {TLocaleItem::HourLeadingZero, leadingZero},
            {TLocaleItem::DesignatorPosition, position},
            {TLocaleItem::AmDesignator, u"AM"},
            {TLocaleItem::PmDesignator, u"PM"},
            {TLocaleItem::TimeSeparator, u":"}};
}

TEST_F(NamingTest, SixPatternsAtThreeTimes)
{
    struct Row {
        TLocale locale;
        const char* at210704;
        const char* at003015;
        const char* at120000;
    };
    const Row rows[] = {
        {Locale(u"1", u"0", u"0"), "2024-03-05-21-07-04.jpg", "2024-03-05-0-30-15.jpg", "2024-03-05-12-00-00.jpg"},
        {Locale(u"1", u"1", u"0"), "2024-03-05-21-07-04.jpg", "2024-03-05-00-30-15.jpg", "2024-03-05-12-00-00.jpg"},
        {Locale(u"0", u"0", u"0"), "2024-03-05-9-07-04 PM.jpg", "2024-03-05-12-30-15 AM.jpg",
         "2024-03-05-12-00-00 PM.jpg"},
        {Locale(u"0", u"1", u"0"), "2024-03-05-09-07-04 PM.jpg", "2024-03-05-12-30-15 AM.jpg",
         "2024-03-05-12-00-00 PM.jpg"},
        {Locale(u"0", u"0", u"1"), "2024-03-05-PM 9-07-04.jpg", "2024-03-05-AM 12-30-15.jpg",
         "2024-03-05-PM 12-00-00.jpg"},
        {Locale(u"0", u"1", u"1"), "2024-03-05-PM 09-07-04.jpg", "2024-03-05-AM 12-30-15.jpg",
         "2024-03-05-PM 12-00-00.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ToUtf8(SettingsFor(row.locale).LongTimeFormat));
        EXPECT_EQ(ToUtf8(NameAt(row.locale, {At(2024, 3, 5, 21, 7, 4)})), row.at210704);
        EXPECT_EQ(ToUtf8(NameAt(row.locale, {At(2024, 3, 5, 0, 30, 15)})), row.at003015);
        EXPECT_EQ(ToUtf8(NameAt(row.locale, {At(2024, 3, 5, 12, 0, 0)})), row.at120000);
    }
}

TEST_F(NamingTest, LocaleValuesAndTheirDefaults)
{
    struct Row {
        const char* what;
        TLocale locale;
        TSystemTime at;
        const char* name;
    };
    const Row rows[] = {
        {"every query fails", {}, At(2024, 3, 5, 21, 7, 4), "2024-03-05-9-07-04 pm.jpg"},
        // The blank that stood beside an empty designator does not end or begin the name.
        {"empty designator after",
         {{TLocaleItem::TimeFormatKind, u"0"}, {TLocaleItem::PmDesignator, u""}},
         At(2024, 3, 5, 21, 7, 4),
         "2024-03-05-9-07-04.jpg"},
        {"empty designator before",
         {{TLocaleItem::DesignatorPosition, u"1"}, {TLocaleItem::PmDesignator, u""}},
         At(2024, 3, 5, 21, 7, 4),
         "2024-03-05-9-07-04.jpg"},
        // A 12-hour clock with no designators at all could not tell morning from evening.
        {"both designators empty, evening",
         {{TLocaleItem::TimeFormatKind, u"0"}, {TLocaleItem::AmDesignator, u""}, {TLocaleItem::PmDesignator, u""}},
         At(2024, 3, 5, 16, 30, 0),
         "2024-03-05-16-30-00.jpg"},
        {"both designators empty, morning",
         {{TLocaleItem::TimeFormatKind, u"0"}, {TLocaleItem::AmDesignator, u""}, {TLocaleItem::PmDesignator, u""}},
         At(2024, 3, 5, 4, 30, 0),
         "2024-03-05-4-30-00.jpg"},
        {"dotted designator", {{TLocaleItem::PmDesignator, u"p.m."}}, At(2024, 3, 5, 21, 7, 4),
         "2024-03-05-9-07-04 p.m..jpg"},
        {"designator in its own script and case",
         {{TLocaleItem::DesignatorPosition, u"1"}, {TLocaleItem::AmDesignator, u"\uC624\uC804"}},
         At(2024, 3, 5, 9, 7, 4),
         "2024-03-05-\xEC\x98\xA4\xEC\xA0\x84 9-07-04.jpg"},
        {"locale separator is a dot",
         {{TLocaleItem::TimeFormatKind, u"1"}, {TLocaleItem::TimeSeparator, u"."}},
         At(2024, 3, 5, 21, 7, 4),
         "2024-03-05-21-07-04.jpg"},
        {"numbers that are no numbers count as 0",
         {{TLocaleItem::TimeFormatKind, u"x"}, {TLocaleItem::HourLeadingZero, u"1x"}},
         At(2024, 3, 5, 21, 7, 4),
         "2024-03-05-9-07-04 pm.jpg"},
        {"milliseconds are dropped, not rounded",
         {{TLocaleItem::TimeFormatKind, u"1"}, {TLocaleItem::HourLeadingZero, u"1"}},
         At(2024, 3, 5, 9, 7, 4, 999),
         "2024-03-05-09-07-04.jpg"},
        {"24-hour clock after midnight, no leading zero",
         {{TLocaleItem::TimeFormatKind, u"1"}},
         At(2024, 3, 5, 0, 5, 9),
         "2024-03-05-0-05-09.jpg"},
        {"year 9999", {{TLocaleItem::TimeFormatKind, u"1"}}, At(9999, 12, 31, 23, 59, 59), "9999-12-31-23-59-59.jpg"},
        {"year with fewer than four digits",
         {{TLocaleItem::TimeFormatKind, u"1"}},
         At(987, 1, 2, 3, 4, 5),
         "0987-01-02-3-04-05.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ToUtf8(NameAt(row.locale, {row.at})), row.name);
    }
}

// Designators are the locale's text, and a locale is anyone's to make: what would make a
// name a path, or a name that Windows, SMB shares and FAT refuse, is written as "-"; and
// designators that would give 01:05 and 13:05 one name give the 24-hour clock instead.
TEST_F(NamingTest, DesignatorsThatNamesCannotHold)
{
    struct Row {
        const char* what;
        const char16_t* am;
        const char16_t* pm;
        const char16_t* position;
        const char16_t* leadingZero;
        const char* at0105;
        const char* at1305;
    };
    const Row rows[] = {
        {"slash", u"a/m", u"p/m", u"0", u"0", "2024-03-05-1-05-00 a-m.jpg", "2024-03-05-1-05-00 p-m.jpg"},
        {"colon", u"a:m", u"p:m", u"0", u"0", "2024-03-05-1-05-00 a-m.jpg", "2024-03-05-1-05-00 p-m.jpg"},
        {"tab", u"a\tm", u"p\tm", u"0", u"0", "2024-03-05-1-05-00 a-m.jpg", "2024-03-05-1-05-00 p-m.jpg"},
        {"every character Windows refuses", u"<a\\m|*?>", u"\"p\x7F\x85m\"", u"0", u"0",
         "2024-03-05-1-05-00 -a-m----.jpg", "2024-03-05-1-05-00 -p--m-.jpg"},
        {"before the time", u"a/m", u"p/m", u"1", u"1", "2024-03-05-a-m 01-05-00.jpg", "2024-03-05-p-m 01-05-00.jpg"},
        {"a character outside the BMP is kept", u"\xD83C\xDF05", u"\xD83C\xDF06", u"0", u"0",
         "2024-03-05-1-05-00 \xF0\x9F\x8C\x85.jpg", "2024-03-05-1-05-00 \xF0\x9F\x8C\x86.jpg"},
        {"equal", u"x", u"x", u"0", u"0", "2024-03-05-1-05-00.jpg", "2024-03-05-13-05-00.jpg"},
        {"equal, before the time, with the hour's zero", u"x", u"x", u"1", u"1", "2024-03-05-01-05-00.jpg",
         "2024-03-05-13-05-00.jpg"},
        {"equal once written as names", u"a/m", u"a:m", u"0", u"0", "2024-03-05-1-05-00.jpg",
         "2024-03-05-13-05-00.jpg"},
        {"equal but for the case", u"AM", u"am", u"0", u"0", "2024-03-05-1-05-00.jpg", "2024-03-05-13-05-00.jpg"},
        {"equal but for blanks at the ends", u" x", u"x\u00A0", u"0", u"0", "2024-03-05-1-05-00.jpg",
         "2024-03-05-13-05-00.jpg"},
        {"blanks alone", u" ", u"\u3000", u"1", u"0", "2024-03-05-1-05-00.jpg", "2024-03-05-13-05-00.jpg"},
        {"tabs alone", u"\t", u"\t", u"0", u"0", "2024-03-05-1-05-00.jpg", "2024-03-05-13-05-00.jpg"},
        {"a lone surrogate", u"a\xDCFC", u"p\xD800", u"0", u"0", "2024-03-05-1-05-00 a-.jpg",
         "2024-03-05-1-05-00 p-.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TLocale locale = Locale(u"0", row.leadingZero, row.position);
        locale[TLocaleItem::AmDesignator] = row.am;
        locale[TLocaleItem::PmDesignator] = row.pm;
        EXPECT_EQ(ToUtf8(NameAt(locale, {At(2024, 3, 5, 1, 5, 0)})), row.at0105);
        EXPECT_EQ(ToUtf8(NameAt(locale, {At(2024, 3, 5, 13, 5, 0)})), row.at1305);
        // The locale's own settings keep its text.
        EXPECT_EQ(FormatSettings.TimeAMString, row.am);
    }
}

TEST_F(NamingTest, DateAndTimeComeFromOneReadingOfTheClock)
{
    // A run begun at 23:59:59.999: a second reading would already be on the next day.
    const TLocale locale = Locale(u"1", u"1", u"0");
    EXPECT_EQ(ToUtf8(NameAt(locale, {At(2024, 3, 5, 23, 59, 59, 999), At(2024, 3, 6, 0, 0, 0)})),
              "2024-03-05-23-59-59.jpg");
    EXPECT_EQ(clockCalls, 1);
}

// A name already in the folder is never reused: the picture takes the next free "(n)" and
// the files there keep their content. A folder entry that is no file counts as taken too.
TEST_F(NamingTest, TakenNamesGetTheNextFreeNumber)
{
    const TLocale locale = Locale(u"0", u"0", u"0");
    const String base = Folder() + u"2024-03-05-9-07-04 PM";
    const String taken[] = {base + u".jpg", base + u" (2).jpg"};
    const String folderNamedLikeAPicture = base + u" (3).jpg";
    EnsureScreenshotsFolder();
    for (const String& path : taken) {
        std::ofstream(std::filesystem::path(path), std::ios::binary) << "an earlier picture " << ToUtf8(path);
    }
    ASSERT_TRUE(CreateDir(folderNamedLikeAPicture));

    FormatSettings = SettingsFor(locale);
    clockReadings = {At(2024, 3, 5, 21, 7, 4)};
    const String path = BuildOutputPath(TestClock);
    ASSERT_EQ(ToUtf8(path), ToUtf8(base + u".jpg"));
    // Two pictures of the same instant, both open before either is named.
    const auto first = CreateOutputFile(path);
    const auto second = CreateOutputFile(path);
    first->WriteBuffer("first", 5);
    second->WriteBuffer("second", 6);
    EXPECT_EQ(ToUtf8(second->Commit()), ToUtf8(base + u" (4).jpg"));
    EXPECT_EQ(ToUtf8(first->Commit()), ToUtf8(base + u" (5).jpg"));
    EXPECT_EQ(FileContent(base + u" (4).jpg"), "second");
    EXPECT_EQ(FileContent(base + u" (5).jpg"), "first");

    for (const String& path : taken) {
        EXPECT_EQ(FileContent(path), "an earlier picture " + ToUtf8(path));
    }
    EXPECT_TRUE(DirectoryExists(folderNamedLikeAPicture));
}

// A picture never named (the run failed after the file was begun) leaves nothing; the
// temporaries a killed writer left go with the next run, and no other file does.
TEST_F(NamingTest, UnfinishedFilesLeaveNothing)
{
    const String folder = EnsureScreenshotsFolder() + PathDelim;
    const String abandoned = folder + u".kadrix-0123456789abcdef.tmp";
    const String others[] = {folder + u"notes.tmp", folder + u".kadrix-settings", folder + u"kadrix-0123.tmp"};
    for (const String& path : others) {
        std::ofstream(std::filesystem::path(path), std::ios::binary) << "kept";
    }
    const std::vector<std::string> before = FolderEntries();
    {
        const auto unfinished = CreateOutputFile(folder + u"2024-03-05-21-07-04.jpg");
        unfinished->WriteBuffer("half a picture", 14);
    }
    EXPECT_EQ(FolderEntries(), before);

    // A run that still writes holds its temporary; one whose writer is gone is removed.
    const auto running = CreateOutputFile(folder + u"2024-03-05-21-07-04.jpg");
    running->WriteBuffer("whole", 5);
    std::ofstream(std::filesystem::path(abandoned), std::ios::binary) << "left by a killed run";
    const auto next = CreateOutputFile(folder + u"2024-03-05-21-07-05.jpg");
    EXPECT_EQ(FileContent(abandoned), std::nullopt);
    EXPECT_EQ(ToUtf8(running->Commit()), ToUtf8(folder + u"2024-03-05-21-07-04.jpg"));
    EXPECT_EQ(FileContent(folder + u"2024-03-05-21-07-04.jpg"), "whole");
    for (const String& path : others) {
        EXPECT_EQ(FileContent(path), "kept");
    }
}

// A folder that takes no file fails when the file is begun, before any picture is made,
// with the name it was meant for.
TEST_F(NamingTest, FolderThatTakesNoFileFailsAtTheStart)
{
    const String folder = EnsureScreenshotsFolder() + PathDelim;
    const String missing = folder + u"no such folder" + PathDelim + u"2024-03-05-21-07-04.jpg";
    try {
        CreateOutputFile(missing);
        FAIL() << "a file was begun in a folder that does not exist";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(ToUtf8(error.Message()).rfind("Cannot create file \"" + ToUtf8(missing) + "\". ", 0), 0u)
            << ToUtf8(error.Message());
    }
}

TEST_F(NamingTest, YearAboveRangeFailsWithoutName)
{
    FormatSettings = SettingsFor({});
    clockReadings = {At(10000, 1, 1, 0, 0, 0)};
    try {
        BuildOutputPath(TestClock);
        FAIL() << "a year above 9999 must not give a name";
    } catch (const EConvertError& error) {
        EXPECT_EQ(ToUtf8(error.Message()), "Invalid argument to date encode");
    }
}

} // namespace
