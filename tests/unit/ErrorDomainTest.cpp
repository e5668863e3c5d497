// The words a failure adds to its domain's text travel with its code, through the int that
// GetLastError carries, and are the failure's own.

#include "vcl/posix/ErrorDomain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using namespace Vcl::Platform;

class TTestDomain final : public TErrorDomain {
public:
    const char* name() const noexcept override { return "test"; }

protected:
    std::string Text(int value, const std::string& detail) const override
    {
        return "Failure " + std::to_string(value) + (detail.empty() ? std::string() : " (" + detail + ")");
    }
};

const TTestDomain domain;

std::string TextOf(int code)
{
    return ErrorOf(code).message();
}

TEST(ErrorDomain, EachFailureKeepsItsOwnWordsThroughItsCode)
{
    const int first = ErrorCode(ErrorWithDetail(7, domain, "format 0x3231564e"));
    const int second = ErrorCode(ErrorWithDetail(7, domain, "no shared-memory buffer"));
    const int bare = ErrorCode(ErrorWithDetail(7, domain));
    EXPECT_EQ(TextOf(first), "Failure 7 (format 0x3231564e)");
    EXPECT_EQ(TextOf(second), "Failure 7 (no shared-memory buffer)");
    EXPECT_EQ(TextOf(bare), "Failure 7");
    EXPECT_EQ(DomainValue(ErrorOf(first)), 7);
    EXPECT_EQ(DomainValue(ErrorOf(bare)), 7);
    EXPECT_EQ(&ErrorOf(second).category(), &domain);
    EXPECT_NE(first, second);
}

TEST(ErrorDomain, SystemErrorsStayErrnoValues)
{
    EXPECT_EQ(ErrorCode(std::error_code(ENOENT, std::system_category())), ENOENT);
    EXPECT_EQ(ErrorOf(ENOENT), std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(DomainValue(std::error_code(ENOENT, std::system_category())), ENOENT);
}

TEST(ErrorDomain, TheLatestFailuresKeepTheirWordsAfterMany)
{
    int codes[300];
    for (int i = 0; i < 300; ++i) {
        codes[i] = ErrorCode(ErrorWithDetail(0xFFFF, domain, "failure " + std::to_string(i)));
    }
    for (int i = 300 - 255; i < 300; ++i) {
        EXPECT_EQ(TextOf(codes[i]), "Failure 65535 (failure " + std::to_string(i) + ")");
    }
}

// A domain declared as a table, with each way a domain of this program words its failures:
// the words after a join, in the middle of a text, in parentheses or a clause only when
// there are some, a text of its own with words and without, words dropped, a range of
// values that names its member, and values the table lacks.
TEST(ErrorDomain, ATableWordsEachValueWithAndWithoutTheFailuresWords)
{
    static const TErrorTable table("table",
                            {
                                {1, "The bus is gone"},
                                {2, "Cannot reach the host ", "Cannot reach the host {} at all"},
                                {3, "No way in", "No way in ({})"},
                                {4, "The portal took no picture", "The portal took no picture; KWin neither, as {}"},
                                {5, "No display is set", "Cannot open display \"{}\""},
                                {6, "The format is not supported", "The format is not supported"},
                                {0x100 + 1, "The server refused: error {}", "The server refused: {}", 0x100 + 255},
                            },
                            ": {}", "Table error {}");
    struct TCase {
        int Value;
        std::string Words;
        std::string Text;
    };
    const std::vector<TCase> cases = {
        {1, "", "The bus is gone"},
        {1, "no reply", "The bus is gone: no reply"},
        {2, "", "Cannot reach the host "},
        {2, "\"w-0\": refused", "Cannot reach the host \"w-0\": refused at all"},
        {3, "", "No way in"},
        {3, "no copy", "No way in (no copy)"},
        {4, "", "The portal took no picture"},
        {4, "it is not allowed", "The portal took no picture; KWin neither, as it is not allowed"},
        {5, "", "No display is set"},
        {5, ":7", "Cannot open display \":7\""},
        {6, "format 0x34", "The format is not supported"},
        {0x100 + 1, "", "The server refused: error 1"},
        {0x100 + 255, "", "The server refused: error 255"},
        {0x100 + 8, "BadMatch", "The server refused: BadMatch"},
        {0x100, "", "Table error 256"},
        {0x100 + 256, "", "Table error 512"},
        {9, "its words", "Table error 9: its words"},
    };
    for (const TCase& c : cases) {
        const std::error_code error = ErrorWithDetail(c.Value, table, c.Words);
        EXPECT_EQ(error.message(), c.Text) << c.Value << " with \"" << c.Words << "\"";
        EXPECT_EQ(TextOf(ErrorCode(error)), c.Text) << c.Value << " through its code";
        EXPECT_EQ(DomainValue(error), c.Value);
    }
    EXPECT_STREQ(table.name(), "table");
}

// A failure as the reason inside another's sentence: its clause where the text begins with
// a common word, with the failure's words after the join as ever, through the int code as
// well; a text begun with a name, a domain that words no clauses, and the system's own
// texts stay as they are.
TEST(ErrorDomain, AReasonInsideAnothersSentenceIsWordedByItsDomain)
{
    static const TErrorTable table(
        "clauses", {
                       {.Value = 1, .Bare = "No session bus can be reached", .Clause = "no session bus can be reached"},
                       {.Value = 2, .Bare = "KWin cancelled the screenshot"},
                       {.Value = 3, .Bare = "No way in", .WithDetail = "No way in ({})", .Clause = "no way in"},
                   });
    struct TCase {
        std::error_code Error;
        std::string Clause;
    };
    const std::error_code noFile(ENOENT, std::system_category());
    const std::vector<TCase> cases = {
        {ErrorWithDetail(1, table), "no session bus can be reached"},
        {ErrorWithDetail(1, table, "Failed to connect"), "no session bus can be reached: Failed to connect"},
        {ErrorWithDetail(2, table, "by the user"), "KWin cancelled the screenshot: by the user"},
        {ErrorWithDetail(3, table, "no copy"), "no way in: no copy"},
        {ErrorWithDetail(7, domain, "its words"), "Failure 7 (its words)"},
        {noFile, noFile.message()},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ClauseOf(c.Error), c.Clause) << c.Error.message();
        EXPECT_EQ(ClauseOf(ErrorOf(ErrorCode(c.Error))), c.Clause) << c.Error.message() << " through its code";
    }
    EXPECT_EQ(ErrorWithDetail(1, table, "no reply").message(), "No session bus can be reached: no reply");
    EXPECT_EQ(ErrorWithDetail(3, table, "no copy").message(), "No way in (no copy)");
}

} // namespace
