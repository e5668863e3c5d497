#pragma once

#include "System.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vcl {

// Failures are exceptions that carry a message text. An exception may wrap the one that
// caused it; the failure display then shows the innermost message.
class Exception : public std::exception {
public:
    explicit Exception(String message, std::shared_ptr<const Exception> inner = nullptr);

    const String& Message() const { return message_; }
    const Exception* InnerException() const { return inner_.get(); }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    String message_;
    std::string utf8_;
    std::shared_ptr<const Exception> inner_;
};

// The silent abort: the failure display shows nothing for it.
class EAbort : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class EReadError : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EFWriteError : public EStreamError { using EStreamError::EStreamError; };
class EOSError : public Exception { using Exception::Exception; };

// The text the failure display shows for an exception: the innermost non-empty message,
// with "." appended when its last character's code is above that of ".".
String ExceptionDisplayText(const Exception& error);
// The same for any exception in flight; std::bad_alloc reads as "Out of memory".
String ExceptionDisplayText(const std::exception_ptr& error);
bool IsSilentException(const std::exception_ptr& error);

// Replaces each "%s" of the pattern by the next argument, in order.
String Format(const String& pattern, std::initializer_list<String> arguments);
String IntToStr(long long value);
// The text without white space (control characters, blanks and Unicode spaces) at either
// end.
String Trim(const String& text);

// The system's text for an error code, stripped of trailing blanks, line breaks and full stops.
String SysErrorMessage(int errorCode);

// ---- Locale-derived format settings ---------------------------------------------------

enum class TLocaleItem {
    TimeFormatKind,      // 0: 12-hour clock with designator; other: 24-hour
    HourLeadingZero,     // 0: "h"; other: "hh"
    DesignatorPosition,  // 0: designator after the time; other: before
    AmDesignator,
    PmDesignator,
    TimeSeparator,
};

// Answers one locale item, or nothing when the locale cannot give it.
using TLocaleQuery = std::function<std::optional<String>(TLocaleItem)>;

struct TFormatSettings {
    Char TimeSeparator = u':';
    String LongTimeFormat;
    String TimeAMString;
    String TimePMString;

    static TFormatSettings Create(const TLocaleQuery& query);
};

// Process-wide; read from the user's locale once when the library starts. Not constinit:
// GCC 10's std::u16string (the Linux archive is built with it, tools/build-linux-release.sh)
// has no constexpr constructor; nothing reads it before main.
extern TFormatSettings FormatSettings;

// ---- Clock, dates and their text -------------------------------------------------------

struct TSystemTime {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

using TLocalClock = TSystemTime (*)();

// The system's local clock.
TSystemTime GetLocalTime();

// A validated calendar date and time of day, to the second.
struct TDateTime {
    int Year = 1, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0;
};

// Raises EConvertError "Invalid argument to date encode" for a date outside years 1 to 9999.
TDateTime EncodeDateTime(const TSystemTime& reading);
// One reading of the clock; the milliseconds are dropped, never rounded into the seconds.
TDateTime Now(TLocalClock clock = GetLocalTime);

String FormatDateTime(const String& pattern, const TDateTime& value,
                      const TFormatSettings& settings = FormatSettings);

// ---- Files and folders -----------------------------------------------------------------

extern const Char PathDelim;

// The running executable's full path, at any length. Raises EOSError when the system
// cannot tell it: a path made up without it would put files where nobody looks.
String GetModuleName();
// Up to and including the last path delimiter or drive colon; empty if there is none.
String ExtractFilePath(const String& fileName);
String ExcludeTrailingPathDelimiter(const String& path);
bool DirectoryExists(const String& path);

enum class TCreateResult { Created, AlreadyExists, Failed };

// Creates one folder level; reports whether it did.
bool CreateDir(const String& path);
// The same, telling a folder or file already there apart from a failure; errorCode gets
// the system's error unless the folder was created.
TCreateResult CreateDir(const String& path, int& errorCode);
bool DeleteFile(const String& fileName);
// Completes a path against the current folder and resolves "." and "..", without looking
// at the disk.
String ExpandFileName(const String& fileName);

} // namespace Vcl
