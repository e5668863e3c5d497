#include "Locale.h"

#include "../Platform.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <string_view>
#include <strings.h>
#include <vector>

namespace Vcl::Platform {

namespace {

// One piece of a strftime format: a conversion, or literal text when Conversion is 0.
struct TFormatPiece {
    char Conversion = 0;
    char Pad = 0; // the last of the padding flags '-', '_' and '0'; 0 when none
    std::string Text;
};

void AddText(std::vector<TFormatPiece>& pieces, std::string_view text)
{
    if (pieces.empty() || pieces.back().Conversion != 0) {
        pieces.emplace_back();
    }
    pieces.back().Text += text;
}

void AddPieces(std::vector<TFormatPiece>& pieces, const std::vector<TFormatPiece>& more)
{
    for (const TFormatPiece& piece : more) {
        if (piece.Conversion == 0) {
            AddText(pieces, piece.Text);
        } else {
            pieces.push_back(piece);
        }
    }
}

// The pieces of a format, with %r, %T and %R replaced by what they stand for and the
// literal conversions (%%, %n, %t) taken as text. amPmFormat is what %r stands for.
std::vector<TFormatPiece> FormatPieces(std::string_view format, std::string_view amPmFormat)
{
    std::vector<TFormatPiece> pieces;
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            AddText(pieces, format.substr(i, 1));
            ++i;
            continue;
        }
        // glibc's flags, a field width and an E or O modifier may stand before the letter.
        size_t j = i + 1;
        char pad = 0;
        for (; j < format.size() && std::string_view("-_0^#").find(format[j]) != std::string_view::npos; ++j) {
            if (format[j] != '^' && format[j] != '#') {
                pad = format[j];
            }
        }
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            ++j;
        }
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) {
            ++j;
        }
        if (j >= format.size()) {
            AddText(pieces, format.substr(i));
            break;
        }
        const char conversion = format[j];
        i = j + 1;
        switch (conversion) {
        case '%':
            AddText(pieces, "%");
            break;
        case 'n':
            AddText(pieces, "\n");
            break;
        case 't':
            AddText(pieces, "\t");
            break;
        case 'T':
            AddPieces(pieces, FormatPieces("%H:%M:%S", {}));
            break;
        case 'R':
            AddPieces(pieces, FormatPieces("%H:%M", {}));
            break;
        case 'r':
            // A %r inside what %r stands for stands for nothing.
            AddPieces(pieces, FormatPieces(amPmFormat, {}));
            break;
        default:
            pieces.push_back(TFormatPiece{conversion, pad, {}});
            break;
        }
    }
    return pieces;
}

bool IsHour(const TFormatPiece& piece)
{
    return std::string_view("IlHk").find(piece.Conversion) != std::string_view::npos;
}

bool IsDesignator(const TFormatPiece& piece)
{
    return piece.Conversion == 'p' || piece.Conversion == 'P';
}

// The index of the first piece that passes the test, or the count of pieces.
template <typename TTest> size_t FindPiece(const std::vector<TFormatPiece>& pieces, TTest test)
{
    size_t index = 0;
    while (index < pieces.size() && !test(pieces[index])) {
        ++index;
    }
    return index;
}

// Text in the named codeset as UTF-16; nothing when it does not convert.
std::optional<String> FromCodeset(const std::string& text, const std::string& codeset)
{
    if (strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0) {
        return FromUtf8(text);
    }
    // An empty name would make iconv take the process's locale.
    if (codeset.empty()) {
        return std::nullopt;
    }
    const iconv_t converter = iconv_open("UTF-8", codeset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string utf8(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    size_t done = 0;
    bool ok = true;
    for (bool flushing = false;;) {
        char* out = utf8.data() + done;
        size_t outLeft = utf8.size() - done;
        // Once the input is through, a call without input ends any shift state.
        const size_t result = flushing ? iconv(converter, nullptr, nullptr, &out, &outLeft)
                                       : iconv(converter, &in, &inLeft, &out, &outLeft);
        done = utf8.size() - outLeft;
        if (result == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                utf8.resize(utf8.size() * 2);
                continue;
            }
            ok = false;
            break;
        }
        if (flushing) {
            break;
        }
        flushing = true;
    }
    iconv_close(converter);
    if (!ok) {
        return std::nullopt;
    }
    utf8.resize(done);
    return FromUtf8(utf8);
}

} // namespace

TTimeConventions TimeConventions(locale_t locale)
{
    // The designators are in the codeset of the LC_TIME data, which need not be that of
    // LC_CTYPE; glibc names it apart.
#ifdef __GLIBC__
    const nl_item codeset = _NL_TIME_CODESET;
#else
    const nl_item codeset = CODESET;
#endif
    return TTimeConventions{nl_langinfo_l(T_FMT, locale), nl_langinfo_l(T_FMT_AMPM, locale),
                            nl_langinfo_l(AM_STR, locale), nl_langinfo_l(PM_STR, locale),
                            nl_langinfo_l(codeset, locale)};
}

std::optional<String> TimeLocaleValue(const TTimeConventions& conventions, TLocaleItem item)
{
    const std::vector<TFormatPiece> pieces = FormatPieces(conventions.TimeFormat, conventions.AmPmTimeFormat);
    const size_t hour = FindPiece(pieces, IsHour);
    switch (item) {
    case TLocaleItem::TimeFormatKind:
        if (hour == pieces.size()) {
            return std::nullopt;
        }
        return pieces[hour].Conversion == 'I' || pieces[hour].Conversion == 'l' ? u"0" : u"1";
    case TLocaleItem::HourLeadingZero: {
        if (hour == pieces.size()) {
            return std::nullopt;
        }
        const TFormatPiece& piece = pieces[hour];
        const bool zero = piece.Pad != 0 ? piece.Pad == '0' : piece.Conversion == 'I' || piece.Conversion == 'H';
        return zero ? u"1" : u"0";
    }
    case TLocaleItem::DesignatorPosition: {
        // Where the time format has no designator, the 12-hour one tells where it goes.
        std::vector<TFormatPiece> withDesignator = pieces;
        if (FindPiece(withDesignator, IsDesignator) == withDesignator.size()) {
            withDesignator = FormatPieces(conventions.AmPmTimeFormat, {});
        }
        const size_t designator = FindPiece(withDesignator, IsDesignator);
        const size_t hourThere = FindPiece(withDesignator, IsHour);
        if (designator == withDesignator.size() || hourThere == withDesignator.size()) {
            return std::nullopt;
        }
        return designator < hourThere ? u"1" : u"0";
    }
    case TLocaleItem::AmDesignator:
        return FromCodeset(conventions.AmText, conventions.Codeset);
    case TLocaleItem::PmDesignator:
        return FromCodeset(conventions.PmText, conventions.Codeset);
    case TLocaleItem::TimeSeparator: {
        // The text between the hour and the next field.
        if (hour + 2 >= pieces.size() || pieces[hour + 1].Conversion != 0) {
            return std::nullopt;
        }
        std::optional<String> separator = FromCodeset(pieces[hour + 1].Text, conventions.Codeset);
        if (!separator || separator->size() != 1) {
            return std::nullopt;
        }
        return separator;
    }
    }
    return std::nullopt;
}

std::optional<String> TimeLocaleValue(locale_t locale, TLocaleItem item)
{
    if (locale == static_cast<locale_t>(0)) {
        return std::nullopt;
    }
    return TimeLocaleValue(TimeConventions(locale), item);
}

locale_t TimeLocaleFromEnvironment()
{
    const locale_t named = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (named != static_cast<locale_t>(0)) {
        return named;
    }
    // A locale the C library cannot load leaves every program on the system in the C
    // locale; the names follow it too.
    return newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
}

std::optional<String> LocaleValue(TLocaleItem item)
{
    // The LC_TIME locale the environment names, made once and kept for the process's life;
    // the process's own locale stays as it is.
    static const locale_t locale = TimeLocaleFromEnvironment();
    return TimeLocaleValue(locale, item);
}

} // namespace Vcl::Platform
