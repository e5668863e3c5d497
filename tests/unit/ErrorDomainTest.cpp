// The words a failure adds to its domain's text travel with its code, through the int that
// GetLastError carries, and are the failure's own.

#include "vcl/posix/ErrorDomain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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

} // namespace
