#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace Vcl;

namespace {

// The text's code units, for messages: "J U+DCFC r".
std::string Units(const String& text)
{
    std::string out;
    for (const Char c : text) {
        char unit[16];
        if (c >= 0x20 && c < 0x7F) {
            std::snprintf(unit, sizeof unit, "%c ", static_cast<char>(c));
        } else {
            std::snprintf(unit, sizeof unit, "U+%04X ", static_cast<unsigned>(c));
        }
        out += unit;
    }
    return out;
}

// Names as the file system stores them: every row is bytes that FromUtf8 must take to the
// text given and ToUtf8 back to the same bytes. What is not well-formed UTF-8 is never
// ".", "/" or NUL, and never the U+FFFD that a folder of another name holds.
TEST(Utf8Test, NamesRoundTripByteForByte)
{
    struct Row {
        const char* what;
        std::string bytes;
        String text;
    };
    const Row rows[] = {
        {"Latin-1", "J\xFCrgen", u"J\xDCFCrgen"},
        {"ff fe", "\xFF\xFE", u"\xDCFF\xDCFE"},
        {"overlong ..", "\xC0\xAE\xC0\xAE", u"\xDCC0\xDCAE\xDCC0\xDCAE"},
        {"overlong /", "a\xC0\xAF" "b", u"a\xDCC0\xDCAF" u"b"},
        {"overlong NUL", "a\xC0\x80" "b", u"a\xDCC0\xDC80" u"b"},
        {"overlong / in three bytes", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"overlong / in four bytes", "\xF0\x80\x80\xAF", u"\xDCF0\xDC80\xDC80\xDCAF"},
        {"surrogate D800", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"surrogate pair in UTF-8 (CESU-8)", "\xED\xA0\xBD\xED\xB3\xB7", u"\xDCED\xDCA0\xDCBD\xDCED\xDCB3\xDCB7"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"F5 and up", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
        {"cut off, then a letter", "\xE2\x82" "A", u"\xDCE2\xDC82" u"A"},
        {"cut off at the end", "ab\xF0\x9F\x93", u"ab\xDCF0\xDC9F\xDC93"},
        {"lone continuation bytes", "\x80\xBF", u"\xDC80\xDCBF"},
        {"Latin-1 before a well-formed character", "\xE9\xC3\xA9", u"\xDCE9\xE9"},
        // Well-formed names are the characters they spell.
        {"ASCII", "kadrix", u"kadrix"},
        {"two bytes", "J\xC3\xBCrgen", u"J\xFCrgen"},
        {"three bytes", "\xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80", u"\x20AC \xD7FF \xE000"},
        {"four bytes", "\xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBF", u"\xD83D\xDCF7 \xDBFF\xDFFF"},
        {"U+FFFD U+FFFD", "\xEF\xBF\xBD\xEF\xBF\xBD", u"\xFFFD\xFFFD"},
        {"the smallest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", u"\x0080\x0800\xD800\xDC00"},
        {"empty", "", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const String text = FromUtf8(row.bytes);
        EXPECT_EQ(text, row.text) << Units(text);
        EXPECT_EQ(ToUtf8(text), row.bytes);
    }
}

// Text that no bytes decode to: a lone surrogate that stands for no byte has no UTF-8
// form. For people, every lone surrogate reads as U+FFFD, the bytes' too.
TEST(Utf8Test, LoneSurrogatesInText)
{
    struct Row {
        const char* what;
        String text;
        std::string bytes;
        std::string display;
    };
    const Row rows[] = {
        {"a byte", u"J\xDCFCrgen", "J\xFCrgen", "J\xEF\xBF\xBDrgen"},
        {"two bytes", u"\xDCFF\xDCFE", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high surrogate alone", u"a\xD800" u"b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
        {"low surrogate below the bytes", u"\xDC41", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"a pair is a character", u"\xD83D\xDCF7", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ToUtf8(row.text), row.bytes);
        EXPECT_EQ(ToDisplayUtf8(row.text), row.display);
    }
}

#ifndef _WIN32
// The path the system is handed is the folder's real name, and the message shows it
// plainly: U+FFFD for each byte that is no character.
TEST(Utf8Test, FoldersOfAnyNameOnLinux)
{
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("kadrix-utf8-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "\xEF\xBF\xBD\xEF\xBF\xBD");
    const String baseText = FromUtf8(base.string());
    struct Row {
        std::string name;
        std::string shown;
    };
    const Row rows[] = {
        {"J\xFCrgen", "J\xEF\xBF\xBDrgen"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAE\xC0\xAE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        const String folder = baseText + PathDelim + FromUtf8(row.name);
        EXPECT_EQ(ToUtf8(ExpandFileName(folder)), base.string() + "/" + row.name);
        EXPECT_FALSE(DirectoryExists(folder));
        EXPECT_TRUE(CreateDir(folder));
        EXPECT_TRUE(std::filesystem::is_directory(base / row.name));
        EXPECT_TRUE(DirectoryExists(folder));

        const String file = folder + PathDelim + u"missing" + PathDelim + u"shot.jpg";
        try {
            TNewFileStream stream(file);
            ADD_FAILURE() << "a file was made in a folder that is missing";
        } catch (const EFCreateError& error) {
            const std::string shown =
                "Cannot create file \"" + base.string() + "/" + row.shown + "/missing/shot.jpg\". ";
            EXPECT_EQ(std::string(error.what()).rfind(shown, 0), 0u) << error.what();
            EXPECT_EQ(ToDisplayUtf8(ExceptionDisplayText(error)).rfind(shown, 0), 0u);
        }
    }
    // Nothing went into the folder that U+FFFD names.
    EXPECT_TRUE(std::filesystem::is_empty(base / "\xEF\xBF\xBD\xEF\xBF\xBD"));
    std::filesystem::remove_all(base);
}
#endif

} // namespace
