/*
 * Packs errors into ints and unpacks them again. ErrorWithDetail stores a failure's words in a
 * slot and puts the slot's number above the domain's 16-bit value; message and clause split the
 * two to build the text. ErrorCode adds a tag for the category in the top byte, and ErrorOf turns
 * that tag back into the category, which it can do only after ErrorCode has given the tag out. The
 * words and the categories sit in one TDomains, used under its lock.
 */
#include "ErrorDomain.h"

#include <array>
#include <mutex>
#include <utility>

namespace Vcl::Platform {

namespace {

// Far above any errno value, and positive.
constexpr int FirstTag = 0x41;
constexpr int LastTag = 0x7E;

// A domain error's value: the domain's own in the low 16 bits, the slot of its words above.
constexpr int ValueBits = 16;
constexpr int ValueMask = (1 << ValueBits) - 1;

struct TDomains {
    std::mutex Lock;
    std::array<const std::error_category*, LastTag - FirstTag + 1> Categories{};
    // Slot 0 stands for no words.
    std::array<std::string, 256> Details;
    size_t LastDetail = 0;
};

TDomains& Domains()
{
    static TDomains domains;
    return domains;
}

// The pattern with its first "{}" replaced by the words.
std::string Filled(const std::string& pattern, const std::string& words)
{
    const size_t at = pattern.find("{}");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + words + pattern.substr(at + 2);
}

// The words kept for an error's code; empty for none.
std::string Detail(int code)
{
    if (const int slot = code >> ValueBits; slot > 0 && slot < 256) {
        TDomains& domains = Domains();
        const std::lock_guard<std::mutex> hold(domains.Lock);
        // Copied out under the lock, since a later ErrorWithDetail may overwrite the slot.
        return domains.Details[static_cast<size_t>(slot)];
    }
    return {};
}

} // namespace

TErrorTable::TErrorTable(std::string name, std::vector<TErrorText> texts, std::string join, std::string unknown)
    : name_(std::move(name)), texts_(std::move(texts)), join_(std::move(join)), unknown_(std::move(unknown))
{
}

const TErrorText* TErrorTable::Find(int value) const
{
    for (const TErrorText& entry : texts_) {
        // The first matching entry wins, so where ranges overlap the order of the table decides.
        if (value >= entry.Value && value <= (entry.Last != 0 ? entry.Last : entry.Value)) {
            return &entry;
        }
    }
    return nullptr;
}

std::string TErrorTable::Text(int value, const std::string& detail) const
{
    const TErrorText* entry = Find(value);
    if (entry == nullptr) {
        const std::string unknown = Filled(unknown_, std::to_string(value));
        return detail.empty() ? unknown : unknown + Filled(join_, detail);
    }
    // For a range from 10 to 12, the value 11 puts "2" in the text.
    const std::string bare =
        entry->Last != 0 ? Filled(entry->Bare, std::to_string(value - entry->Value + 1)) : entry->Bare;
    if (detail.empty()) {
        return bare;
    }
    return entry->WithDetail.empty() ? bare + Filled(join_, detail) : Filled(entry->WithDetail, detail);
}

std::string TErrorTable::ClauseText(int value, const std::string& detail) const
{
    const TErrorText* entry = Find(value);
    if (entry == nullptr || entry->Clause.empty()) {
        return Text(value, detail);
    }
    return detail.empty() ? entry->Clause : entry->Clause + Filled(join_, detail);
}

std::string TErrorDomain::message(int code) const
{
    return Text(code & ValueMask, Detail(code));
}

std::string TErrorDomain::clause(int code) const
{
    return ClauseText(code & ValueMask, Detail(code));
}

std::error_code ErrorWithDetail(int value, const TErrorDomain& domain, std::string detail)
{
    // Without words the value keeps slot 0 and uses up none of the kept ones.
    if (detail.empty()) {
        return {value & ValueMask, domain};
    }
    TDomains& domains = Domains();
    const std::lock_guard<std::mutex> hold(domains.Lock);
    // Runs from 1 to 255 and back to 1, never 0: after 255, 255 % 255 + 1 gives 1. A code still
    // holding a reused slot then shows the newer words.
    domains.LastDetail = domains.LastDetail % (domains.Details.size() - 1) + 1;
    domains.Details[domains.LastDetail] = std::move(detail);
    return {static_cast<int>(domains.LastDetail) << ValueBits | (value & ValueMask), domain};
}

int DomainValue(const std::error_code& error)
{
    return dynamic_cast<const TErrorDomain*>(&error.category()) != nullptr ? error.value() & ValueMask
                                                                           : error.value();
}

int ErrorCode(const std::error_code& error)
{
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        return error.value();
    }
    TDomains& domains = Domains();
    const std::lock_guard<std::mutex> hold(domains.Lock);
    size_t slot = 0;
    // Slots fill from the front and are never cleared, so the first null one means the category is
    // new. The lock spans search and store, so two threads cannot claim the same slot.
    while (slot < domains.Categories.size() && domains.Categories[slot] != nullptr &&
           domains.Categories[slot] != &error.category()) {
        ++slot;
    }
    if (slot == domains.Categories.size()) {
        // More domains than any build has: the value keeps at least its number.
        return error.value();
    }
    domains.Categories[slot] = &error.category();
    // With the first tag, value 0x20 and words in slot 1, the code is 0x41010020; ErrorOf gets
    // 0x010020 back, words included.
    return static_cast<int>(FirstTag + slot) << 24 | (error.value() & 0xFFFFFF);
}

std::string ClauseOf(const std::error_code& error)
{
    if (const auto* domain = dynamic_cast<const TErrorDomain*>(&error.category())) {
        return domain->clause(error.value());
    }
    return error.message();
}

std::error_code ErrorOf(int code)
{
    const int tag = code >> 24;
    // Plain errno values have a top byte of 0 and negative codes a negative tag, so both fall
    // through to the system category, as does a tag not yet given out.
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
