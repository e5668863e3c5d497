#pragma once

// Error codes on this platform are ints, as the library's callers see them (GetLastError,
// EOSError): an errno value, or a code of another domain (the library's own, a window
// system's, a compositor's, a desktop service's) packed above errno's range, its top byte
// naming the domain. Each domain is a std::error_category that knows its texts; the code
// carries it through the int-sized interfaces and back.
//
// A failure often has words of its own to add to its domain's text (a display's name, the
// system's reason, a format's code), known only where it happened. A domain derived from
// TErrorDomain takes them there (ErrorWithDetail); the std::error_code, and the int made
// of it, then carry them to whoever shows the text.
//
// A failure may also be the reason inside another's sentence ("..., and no session bus can
// be reached"). A domain words its texts for that too (ClauseOf), as data: a text is never
// edited into another.

#include <string>
#include <system_error>
#include <vector>

namespace Vcl::Platform {

// A domain whose texts may take a failure's own words. Like every error category, it lives
// as long as the program: codes name it by its address.
class TErrorDomain : public std::error_category {
public:
    // The text of an error code of this domain, with the words its failure added.
    std::string message(int code) const final;
    // The same text where it continues another's sentence.
    std::string clause(int code) const;

protected:
    // The text of the domain's value, with the failure's words (empty when it added none).
    virtual std::string Text(int value, const std::string& detail) const = 0;
    // The text within another's sentence: by default the same as Text, as for a domain
    // whose texts each begin with a name.
    virtual std::string ClauseText(int value, const std::string& detail) const { return Text(value, detail); }
};

// The texts of one value of a TErrorTable, or of a range of values that share them.
struct TErrorText {
    int Value;
    // The text when the failure added no words. For a range, "{}" in it stands for the
    // value's place in the range, from 1.
    std::string Bare;
    // The text with the failure's words where "{}" stands (without "{}", the words are
    // dropped); empty: the bare text and the table's join.
    std::string WithDetail = {};
    // The range's last value; 0 for Value alone.
    int Last = 0;
    // The bare text where it continues another's sentence, followed by the failure's words
    // after the table's join; empty: the same as the text, as for one begun with a name.
    std::string Clause = {};
};

// A domain declared as data: a table of its values' texts.
class TErrorTable final : public TErrorDomain {
public:
    // `join` follows a bare text with the failure's words ("{}" stands for them); `unknown`
    // is the text of a value the table lacks ("{}" stands for the value), joined as a bare
    // text is.
    TErrorTable(std::string name, std::vector<TErrorText> texts, std::string join = ": {}",
                std::string unknown = "Unknown error {}");

    const char* name() const noexcept override { return name_.c_str(); }

protected:
    std::string Text(int value, const std::string& detail) const override;
    std::string ClauseText(int value, const std::string& detail) const override;

private:
    const TErrorText* Find(int value) const;

    std::string name_;
    std::vector<TErrorText> texts_;
    std::string join_;
    std::string unknown_;
};

// An error of the domain's value (at most 0xFFFF) with the failure's words. The words of
// the last 255 such errors are kept: far more than a run ever makes.
std::error_code ErrorWithDetail(int value, const TErrorDomain& domain, std::string detail = {});

// The domain's own value of an error, without its words.
int DomainValue(const std::error_code& error);

// The int code of an error; its category is known to ErrorOf from then on. The value
// must fit in 24 bits.
int ErrorCode(const std::error_code& error);

// An error's text where it continues another's sentence: its domain's clause, or the
// system's text.
std::string ClauseOf(const std::error_code& error);

// The error behind a code: errno values in the system's category, others in their
// domain's, with their words.
std::error_code ErrorOf(int code);

} // namespace Vcl::Platform
