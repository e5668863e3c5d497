/*
 * A recursive-descent parser that turns the text of a form description into a tree of objects with
 * their properties and children. One cursor moves forward through the text; each reading method
 * starts at it and leaves it just past what it took. Values become numbers, texts, names or sets
 * by their first character alone, with no check against the class they belong to. The first error
 * raises EReadError with its line number, and no partial tree is returned.
 */
#include "FormReader.h"

#include "SysUtils.h"

#include <cctype>
#include <charconv>

namespace Vcl {

namespace {

class TFormParser {
public:
    explicit TFormParser(std::string_view text) : text_(text) {}

    // Reads "object Name: Class", then properties and nested objects in any mix until the matching
    // "end". Properties keep their order in the text, and a repeated one is kept twice.
    TFormObject ReadObject()
    {
        ExpectWord("object");
        TFormObject object;
        object.Name = ReadIdentifier();
        Expect(':');
        object.ClassName = ReadIdentifier();
        for (;;) {
            SkipBlanks();
            if (AtWord("end")) {
                ReadIdentifier();
                return object;
            }
            // Only looks at the word: the nested call consumes "object" itself.
            if (AtWord("object")) {
                object.Children.push_back(ReadObject());
                continue;
            }
            std::string property = ReadIdentifier();
            Expect('=');
            object.Properties.emplace_back(std::move(property), ReadValue());
        }
    }

    void ExpectEnd()
    {
        SkipBlanks();
        if (pos_ != text_.size()) {
            Fail("text after the end of the form");
        }
    }

private:
    [[noreturn]] void Fail(const char* what) const
    {
        // Lines are counted from the start only when an error occurs, so the parser keeps no line
        // counter. The newline under the cursor is not counted, so an unterminated text is
        // reported on its own line.
        int line = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            line += text_[i] == '\n' ? 1 : 0;
        }
        throw EReadError(u"Invalid form description, line " + IntToStr(line) + u": " + FromUtf8(what));
    }

    void SkipBlanks()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }

    // The dot makes a name such as "Font.Color" a single identifier. The cast matters because
    // isalnum is undefined for negative char values, which UTF-8 bytes can have.
    static bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

    // Tests for a whole word without moving the cursor: "endpoint" does not match "end", because
    // an identifier character follows. Callers skip blanks first.
    bool AtWord(std::string_view word) const
    {
        return text_.substr(pos_, word.size()) == word &&
               (pos_ + word.size() == text_.size() || !IsIdentifierChar(text_[pos_ + word.size()]));
    }

    void ExpectWord(std::string_view word)
    {
        SkipBlanks();
        if (!AtWord(word)) {
            Fail("\"object\" expected");
        }
        pos_ += word.size();
    }

    void Expect(char c)
    {
        SkipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != c) {
            Fail(c == '=' ? "\"=\" expected" : "\":\" expected");
        }
        ++pos_;
    }

    std::string ReadIdentifier()
    {
        SkipBlanks();
        const size_t start = pos_;
        if (pos_ < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            while (pos_ < text_.size() && IsIdentifierChar(text_[pos_])) {
                ++pos_;
            }
        }
        if (pos_ == start) {
            Fail("name expected");
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // The cursor steps over an optional sign and the digits, then from_chars converts that
    // stretch. A lone sign fails, as does a number too large for long long.
    long long ReadInteger()
    {
        const size_t start = pos_;
        if (start >= text_.size()) {
            Fail("number expected");
        }
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
            ++pos_;
        }
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
        long long value = 0;
        // from_chars accepts a minus but not a plus, so a leading plus is left out.
        const char* first = text_.data() + start + (text_[start] == '+' ? 1 : 0);
        const auto result = std::from_chars(first, text_.data() + pos_, value);
        if (result.ec != std::errc() || result.ptr != text_.data() + pos_) {
            Fail("number expected");
        }
        return value;
    }

    // Quoted parts ('it''s') and character codes (#39) joined without blanks.
    String ReadText()
    {
        // 'a'#39'b' gives a'b: a quoted part, the character with code 39, and another quoted part.
        // The first character that is neither a quote nor # ends the text, even a blank.
        String text;
        while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
            if (text_[pos_] == '#') {
                ++pos_;
                const long long code = ReadInteger();
                // A code makes one UTF-16 unit, so a character above 0xFFFF takes two codes, one
                // for each surrogate.
                if (code < 0 || code > 0xFFFF) {
                    Fail("character code out of range");
                }
                text += static_cast<Char>(code);
                continue;
            }
            ++pos_;
            std::string part;
            for (;;) {
                if (pos_ >= text_.size() || text_[pos_] == '\n') {
                    Fail("unterminated text");
                }
                // A doubled quote stands for one quote and the part goes on; a single one closes
                // it.
                if (text_[pos_] == '\'') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        part += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                part += text_[pos_++];
            }
            // Converted once the part is complete, since it was gathered byte by byte and a UTF-8
            // character may span several bytes.
            text += FromUtf8(part);
        }
        return text;
    }

    TPropertyValue ReadValue()
    {
        SkipBlanks();
        if (pos_ >= text_.size()) {
            Fail("value expected");
        }
        const char c = text_[pos_];
        if (c == '\'' || c == '#') {
            return TPropertyValue{ReadText()};
        }
        if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            return TPropertyValue{ReadInteger()};
        }
        if (c == '[') {
            ++pos_;
            std::vector<std::string> names;
            SkipBlanks();
            // "[]" skips the loop and gives an empty set.
            while (pos_ < text_.size() && text_[pos_] != ']') {
                names.push_back(ReadIdentifier());
                SkipBlanks();
                if (pos_ < text_.size() && text_[pos_] == ',') {
                    ++pos_;
                    SkipBlanks();
                }
            }
            Expect(']');
            return TPropertyValue{std::move(names)};
        }
        return TPropertyValue{ReadIdentifier()};
    }

    // A view, so the caller's text must outlive the parser; the resulting tree holds its own
    // copies of names and values.
    std::string_view text_;
    // Never goes past text_.size(), which AtWord relies on: substr throws for a start beyond the
    // end.
    size_t pos_ = 0;
};

} // namespace

TFormObject ReadFormDescription(std::string_view text)
{
    TFormParser parser(text);
    TFormObject root = parser.ReadObject();
    parser.ExpectEnd();
    return root;
}

} // namespace Vcl
