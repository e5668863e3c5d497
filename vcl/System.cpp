#include "System.h"

namespace Vcl {

constinit int ExitCode = 0;

namespace {

// Where a name's undecodable bytes ride in the UTF-16 text: U+DC80 to U+DCFF, lone low
// surrogates that well-formed UTF-16 never holds by themselves.
constexpr char32_t EscapeBase = 0xDC00;

bool IsEscapedByte(char32_t c)
{
    return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point at text[i], and in length how many units it takes; a lone surrogate is
// itself, one unit.
char32_t CodePointAt(std::u16string_view text, size_t i, size_t& length)
{
    const char32_t c = text[i];
    length = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        length = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    return c;
}

template <typename TLoneSurrogate> std::string EncodeUtf8(std::u16string_view text, TLoneSurrogate loneSurrogate)
{
    std::string out;
    out.reserve(text.size());
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += length) {
        const char32_t c = CodePointAt(text, i, length);
        if (c >= 0xD800 && c <= 0xDFFF) {
            loneSurrogate(out, c);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at text[i] (the shortest form of a code
// point up to U+10FFFF that is no surrogate), or 0 when there is none: overlong forms such
// as C0 AE would otherwise read as ".", C0 AF as "/" and C0 80 as NUL.
size_t WellFormedLength(std::string_view text, size_t i, char32_t& c)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte, as the lead byte allows it
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F: overlong
        high = lead == 0xED ? 0x9F : 0xBF; // ED A0..BF: the surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;  // F0 80..8F: overlong
        high = lead == 0xF4 ? 0x8F : 0xBF; // F4 90 and up: beyond U+10FFFF
    } else {
        return 0; // a continuation byte, C0, C1 (only ever overlong), F5 to FF
    }
    if (text.size() - i < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(k) & 0x3F);
    }
    return length;
}

} // namespace

std::string ToUtf8(std::u16string_view text)
{
    return EncodeUtf8(text, [](std::string& out, char32_t c) {
        if (IsEscapedByte(c)) {
            out += static_cast<char>(c - EscapeBase);
        } else {
            AppendUtf8(out, 0xFFFD); // a lone surrogate has no UTF-8 form
        }
    });
}

std::string ToDisplayUtf8(std::u16string_view text)
{
    return EncodeUtf8(text, [](std::string& out, char32_t) { AppendUtf8(out, 0xFFFD); });
}

String FromUtf8(std::string_view text)
{
    String out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        const size_t length = WellFormedLength(text, i, c);
        if (length == 0) {
            // Each byte of what does not decode on its own: the bytes after it may begin
            // a character of their own.
            out += static_cast<Char>(EscapeBase + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<Char>(0xD800 + (c >> 10));
            out += static_cast<Char>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<Char>(c);
        }
    }
    return out;
}

} // namespace Vcl
