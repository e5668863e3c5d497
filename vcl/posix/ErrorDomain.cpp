#include "ErrorDomain.h"

#include <array>
#include <mutex>

namespace Vcl::Platform {

namespace {

// Far above any errno value, and positive.
constexpr int FirstTag = 0x41;
constexpr int LastTag = 0x7E;

struct TDomains {
    std::mutex Lock;
    std::array<const std::error_category*, LastTag - FirstTag + 1> Categories{};
};

TDomains& Domains()
{
    static TDomains domains;
    return domains;
}

} // namespace

int ErrorCode(const std::error_code& error)
{
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        return error.value();
    }
    TDomains& domains = Domains();
    const std::lock_guard<std::mutex> hold(domains.Lock);
    size_t slot = 0;
    while (slot < domains.Categories.size() && domains.Categories[slot] != nullptr &&
           *domains.Categories[slot] != error.category()) {
        ++slot;
    }
    if (slot == domains.Categories.size()) {
        // More domains than any build has: the value keeps at least its number.
        return error.value();
    }
    domains.Categories[slot] = &error.category();
    return static_cast<int>(FirstTag + slot) << 24 | (error.value() & 0xFFFFFF);
}

std::error_code ErrorOf(int code)
{
    const int tag = code >> 24;
    if (tag >= FirstTag && tag <= LastTag) {
        TDomains& domains = Domains();
        const std::lock_guard<std::mutex> hold(domains.Lock);
        if (const std::error_category* category = domains.Categories[tag - FirstTag]) {
            return {code & 0xFFFFFF, *category};
        }
    }
    return {code, std::system_category()};
}

} // namespace Vcl::Platform
