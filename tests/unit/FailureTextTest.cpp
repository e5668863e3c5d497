/*
 * Turns exceptions held as std::exception_ptr into the text displayed for a failure and compares
 * it with the expected UTF-8. Texts go through Shown, so these tests differ only in the exception
 * built; whether a failure stays silent is asked of IsSilentException directly.
 */
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <new>

using namespace Vcl;

namespace {

std::string Shown(const std::exception_ptr& error)
{
    return ToUtf8(ExceptionDisplayText(error));
}

TEST(FailureText, FullStopRule)
{
    // The last character decides: '.', '!', ')', a blank or a line break stops the addition, while
    // '?', ':' and the non-ASCII é still get a full stop, and an empty message stays empty.
    const struct {
        const char16_t* message;
        const char* shown;
    } rows[] = {
        {u"Out of system resources", "Out of system resources."},
        {u"JPEG error #41", "JPEG error #41."},
        {u"Is it?", "Is it?."},
        {u"Ends with colon:", "Ends with colon:."},
        {u"Done.", "Done."},
        {u"Stop!", "Stop!"},
        {u"(closed)", "(closed)"},
        {u"Blank at the end ", "Blank at the end "},
        {u"Line break\n", "Line break\n"},
        {u"Caf\u00E9", "Caf\xC3\xA9."},
        {u"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Shown(std::make_exception_ptr(Exception(row.message))), row.shown);
    }
}

TEST(FailureText, InnermostMessageUnlessEmpty)
{
    auto innermost = std::make_shared<Exception>(u"Access is denied");
    auto middle = std::make_shared<Exception>(u"Middle", innermost);
    EXPECT_EQ(Shown(std::make_exception_ptr(Exception(u"Outer", middle))), "Access is denied.");

    auto empty = std::make_shared<Exception>(u"");
    EXPECT_EQ(Shown(std::make_exception_ptr(Exception(u"Outer", empty))), "Outer.");
}

TEST(FailureText, ForeignExceptionsAndSilentAbort)
{
    EXPECT_EQ(Shown(std::make_exception_ptr(std::bad_alloc())), "Out of memory.");
    EXPECT_TRUE(IsSilentException(std::make_exception_ptr(EAbort(u"Operation aborted"))));
    EXPECT_FALSE(IsSilentException(std::make_exception_ptr(EOutOfMemory(u"Out of memory"))));
}

} // namespace
