/*
 * Portable base routines: exception texts, string helpers, locale-derived time formats, date
 * formatting and path handling, with clock, folder and file requests passed on to the Platform
 * functions. TFormatSettings::Create turns locale answers into a time pattern, and FormatDateTime
 * later interprets such a pattern against a TDateTime. That value normally comes from Now, which
 * runs a clock reading through EncodeDateTime, so range errors surface there and not during
 * formatting. SysErrorMessage and ExceptionDisplayText share a convention: system text loses its
 * closing full stop, and the display puts one back.
 */
#include "SysUtils.h"

#include "Platform.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>

namespace Vcl {

// The UTF-8 copy is built from message_, not from the parameter, which has been moved from by
// then; this relies on message_ being declared before utf8_. Holding the copy keeps the pointer
// returned by what() valid as long as the exception lives.
Exception::Exception(String message, std::shared_ptr<const Exception> inner)
    : message_(std::move(message)), utf8_(ToDisplayUtf8(message_)), inner_(std::move(inner))
{
}

String ExceptionDisplayText(const Exception& error)
{
    const Exception* innermost = &error;
    while (innermost->InnerException() != nullptr) {
        innermost = innermost->InnerException();
    }
    // An empty innermost message falls back to the outermost exception's text.
    String text = innermost->Message().empty() ? error.Message() : innermost->Message();
    // Letters and digits lie above the full stop, so "Disk full" gains one, while "Done." and
    // "Done!" stay as they are.
    if (!text.empty() && text.back() > u'.') {
        text += u'.';
    }
    return text;
}

String ExceptionDisplayText(const std::exception_ptr& error)
{
    // Rethrowing is how the type behind the pointer is found, so the pointer must not be null.
    // Exception and bad_alloc both derive from std::exception and have to be caught before it.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return ExceptionDisplayText(e);
    } catch (const std::bad_alloc&) {
        return ExceptionDisplayText(EOutOfMemory(u"Out of memory"));
    } catch (const std::exception& e) {
        return ExceptionDisplayText(Exception(FromUtf8(e.what())));
    } catch (...) {
        return ExceptionDisplayText(Exception(u"Unknown failure"));
    }
}

bool IsSilentException(const std::exception_ptr& error)
{
    try {
        // Only the type of the outer exception counts: an EAbort wrapped inside another exception
        // is not silent.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

String Format(const String& pattern, std::initializer_list<String> arguments)
{
    String out;
    auto next = arguments.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A "%s" with no argument left is copied as it stands, and surplus arguments are ignored.
        // Inserted text is not scanned again, so an argument may itself contain "%s".
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's' && next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

String Trim(const String& text)
{
    // White space as the name of a file must not begin or end with it: blanks, tabs, line
    // breaks, and the Unicode spaces a locale's designator may hold.
    auto isSpace = [](Char c) {
        return c <= u' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
               c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    };
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isSpace(text[first])) {
        ++first;
    }
    while (last > first && isSpace(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

String IntToStr(long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no check.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return String(buffer, result.ptr);
}

String SysErrorMessage(int errorCode)
{
    String text = Platform::ErrorText(errorCode);
    while (!text.empty() && (text.back() <= u' ' || text.back() == u'.')) {
        text.pop_back();
    }
    return text;
}

// ---- Format settings -------------------------------------------------------------------

TFormatSettings FormatSettings{};

namespace {

// A whole number, as the locale writes one; anything else counts as 0.
long long WholeNumber(const String& text)
{
    std::string ascii;
    for (const Char c : text) {
        if (c > 0x7F) {
            return 0;
        }
        ascii += static_cast<char>(c);
    }
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    // from_chars accepts a minus sign but not a plus, so the plus is skipped here.
    if (first != last && *first == '+') {
        ++first;
    }
    long long value = 0;
    const auto result = std::from_chars(first, last, value);
    // Text left over after the number, as in "12h", makes the whole value 0, as do empty text and
    // overflow.
    if (result.ec != std::errc() || result.ptr != last) {
        return 0;
    }
    return value;
}

} // namespace

TFormatSettings TFormatSettings::Create(const TLocaleQuery& query)
{
    // The fallback serves only when the query gives nothing. An empty answer is kept, which is why
    // the separator and the designators are tested for emptiness below.
    auto value = [&](TLocaleItem item, const char16_t* fallback) {
        return query(item).value_or(fallback);
    };

    TFormatSettings settings;
    const String separator = value(TLocaleItem::TimeSeparator, u":");
    settings.TimeSeparator = separator.empty() ? u':' : separator.front();
    settings.TimeAMString = value(TLocaleItem::AmDesignator, u"am");
    settings.TimePMString = value(TLocaleItem::PmDesignator, u"pm");

    // A 12-hour clock with no designators would give 04:30 and 16:30 the same text: such
    // a locale's times are written on the 24-hour clock instead.
    const bool twelveHour = WholeNumber(value(TLocaleItem::TimeFormatKind, u"0")) == 0 &&
                            !(settings.TimeAMString.empty() && settings.TimePMString.empty());
    const String hour = WholeNumber(value(TLocaleItem::HourLeadingZero, u"0")) == 0 ? u"h" : u"hh";
    String prefix;
    String postfix;
    if (twelveHour) {
        if (WholeNumber(value(TLocaleItem::DesignatorPosition, u"0")) == 0) {
            postfix = u" AMPM";
        } else {
            prefix = u"AMPM ";
        }
    }
    // With kind 0, no leading zero and position 0 this gives "h:mm:ss AMPM"; a 24-hour locale with
    // leading zero gives "hh:mm:ss". The colons are placeholders that FormatDateTime replaces by
    // TimeSeparator.
    settings.LongTimeFormat = prefix + hour + u":mm:ss" + postfix;
    return settings;
}

// ---- Clock and date text ---------------------------------------------------------------

TSystemTime GetLocalTime()
{
    return Platform::LocalTime();
}

TDateTime EncodeDateTime(const TSystemTime& reading)
{
    static constexpr int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = reading.Year;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month's range is tested before it indexes the table, so the order of these conditions
    // matters. February 29 passes for 2024 and 2000 but not for 1900.
    const bool dateValid = y >= 1 && y <= 9999 && reading.Month >= 1 && reading.Month <= 12 && reading.Day >= 1 &&
                           reading.Day <= daysInMonth[reading.Month - 1] + (reading.Month == 2 && leap ? 1 : 0);
    if (!dateValid) {
        throw EConvertError(u"Invalid argument to date encode");
    }
    // A leap second, reported as 60, is refused too.
    if (reading.Hour < 0 || reading.Hour > 23 || reading.Minute < 0 || reading.Minute > 59 || reading.Second < 0 ||
        reading.Second > 59) {
        throw EConvertError(u"Invalid argument to time encode");
    }
    return TDateTime{reading.Year, reading.Month, reading.Day, reading.Hour, reading.Minute, reading.Second};
}

TDateTime Now(TLocalClock clock)
{
    return EncodeDateTime(clock());
}

namespace {

// Pads with zeros but never cuts: 7 at width 2 gives "07", 2024 at width 2 stays "2024".
String Digits(int value, int minimumWidth)
{
    String text = IntToStr(value);
    if (static_cast<int>(text.size()) < minimumWidth) {
        text.insert(0, static_cast<size_t>(minimumWidth) - text.size(), u'0');
    }
    return text;
}

Char Lower(Char c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<Char>(c + (u'a' - u'A')) : c;
}

// The word must be given in lower case, since only the text is folded. The position must not
// exceed the text's length, or the unsigned subtraction wraps round.
bool StartsWithNoCase(const String& text, size_t at, std::u16string_view word)
{
    if (text.size() - at < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

String FormatDateTime(const String& pattern, const TDateTime& value, const TFormatSettings& settings)
{
    // The dial is settled for the whole pattern: a designator anywhere, before or after
    // the hour, puts the hour on the 12-hour dial.
    bool twelveHour = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (StartsWithNoCase(pattern, i, u"ampm")) {
            twelveHour = true;
        }
    }

    String out;
    bool afterHour = false;
    size_t i = 0;
    while (i < pattern.size()) {
        const Char c = pattern[i];
        // Tested before the single letters, or the "m" in the designator would be read as a month
        // or minute.
        if (StartsWithNoCase(pattern, i, u"ampm")) {
            out += value.Hour < 12 ? settings.TimeAMString : settings.TimePMString;
            afterHour = false;
            i += 4;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // Quoted text is copied without its quotes; when the closing quote is absent, the rest
            // of the pattern is literal.
            const size_t close = pattern.find(c, i + 1);
            const size_t end = close == String::npos ? pattern.size() : close;
            out.append(pattern, i + 1, end - i - 1);
            i = end == pattern.size() ? end : end + 1;
            continue;
        }
        const Char letter = Lower(c);
        size_t run = 1;
        while (i + run < pattern.size() && Lower(pattern[i + run]) == letter) {
            ++run;
        }
        switch (letter) {
        case u'y':
            out += run <= 2 ? Digits(value.Year % 100, 2) : Digits(value.Year, 4);
            afterHour = false;
            break;
        case u'm':
            // "m" means minutes right after an hour and the month elsewhere. In "hh:mm" the colon
            // leaves afterHour set, so "mm" gives the minutes and then clears it.
            if (afterHour) {
                out += Digits(value.Minute, run >= 2 ? 2 : 1);
            } else {
                out += Digits(value.Month, run >= 2 ? 2 : 1);
            }
            afterHour = false;
            break;
        case u'n':
            out += Digits(value.Minute, run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case u'd':
            out += Digits(value.Day, run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case u'h': {
            int hour = value.Hour;
            if (twelveHour) {
                // Hours 0 and 12 both show as 12, and 16 shows as 4: 16:05:09 under "h:mm:ss AMPM"
                // reads "4:05:09 pm" with the default designators.
                hour %= 12;
                if (hour == 0) {
                    hour = 12;
                }
            }
            out += Digits(hour, run >= 2 ? 2 : 1);
            afterHour = true;
            break;
        }
        case u's':
            out += Digits(value.Second, run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case u':':
            out.append(run, settings.TimeSeparator);
            break;
        default:
            // Other characters are copied unchanged. Letters end the hour's hold on a following
            // "m"; punctuation and blanks do not, so "h.mm" still gives minutes.
            out.append(pattern, i, run);
            if ((letter >= u'a' && letter <= u'z')) {
                afterHour = false;
            }
            break;
        }
        i += run;
    }
    return out;
}

// ---- Files and folders -----------------------------------------------------------------

String GetModuleName()
{
    int errorCode = 0;
    std::optional<String> path = Platform::ExecutablePath(errorCode);
    if (!path) {
        throw EOSError(Format(u"Cannot find the program's own folder. %s", {SysErrorMessage(errorCode)}));
    }
    return std::move(*path);
}

String ExtractFilePath(const String& fileName)
{
    // Where the delimiter is a backslash, a drive colon also ends the folder part: "C:a.txt" gives
    // "C:".
    const size_t last = fileName.find_last_of(PathDelim == u'\\' ? u"\\:" : u"/");
    return last == String::npos ? String() : fileName.substr(0, last + 1);
}

String ExcludeTrailingPathDelimiter(const String& path)
{
    String result = path;
    // Removes one delimiter at most, so a path consisting of just the delimiter comes back empty.
    if (!result.empty() && result.back() == PathDelim) {
        result.pop_back();
    }
    return result;
}

bool DirectoryExists(const String& path)
{
    return Platform::IsDirectory(path);
}

bool CreateDir(const String& path)
{
    int errorCode = 0;
    // A folder that already exists yields false here, the same as a failure; callers that must
    // tell them apart use the other overload.
    return Platform::MakeDirectory(path, errorCode) == TCreateResult::Created;
}

TCreateResult CreateDir(const String& path, int& errorCode)
{
    return Platform::MakeDirectory(path, errorCode);
}

bool DeleteFile(const String& fileName)
{
    return Platform::RemoveFile(fileName);
}

String ExpandFileName(const String& fileName)
{
    return Platform::FullPathName(fileName);
}

} // namespace Vcl
