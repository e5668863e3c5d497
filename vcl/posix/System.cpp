#include "../Platform.h"
#include "Locale.h"
#include "ErrorDomain.h"
#include "PendingFile.h"
#include "Run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <random>
#include <langinfo.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace Vcl {

const Char PathDelim = u'/';

namespace Platform {

std::optional<String> ExecutablePath(int& errorCode)
{
    // /proc/self/exe has no length limit of its own: grow until the link fits. The kernel
    // refuses to tell a path longer than PATH_MAX (ENAMETOOLONG).
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            errorCode = errno;
            return std::nullopt;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return FromUtf8(std::string_view(buffer.data(), static_cast<size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool IsDirectory(const String& path)
{
    struct stat info {};
    return stat(ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TCreateResult MakeDirectory(const String& path, int& errorCode)
{
    if (mkdir(ToUtf8(path).c_str(), 0777) == 0) {
        return TCreateResult::Created;
    }
    errorCode = errno;
    return errno == EEXIST ? TCreateResult::AlreadyExists : TCreateResult::Failed;
}

TSystemTime LocalTime()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    return TSystemTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min,         local.tm_sec,       static_cast<int>(now.tv_nsec / 1000000)};
}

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

String FullPathName(const String& path)
{
    std::string input = ToUtf8(path);
    std::string absolute;
    if (input.empty() || input[0] != '/') {
        std::vector<char> cwd(4096);
        while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) {
            cwd.resize(cwd.size() * 2);
        }
        absolute = cwd.data();
        absolute += '/';
    }
    absolute += input;

    // Resolve "." and ".." by the text alone, as the Windows full-path service does.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        const std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts) {
        result += '/';
        result += part;
    }
    if (result.empty() || (!absolute.empty() && absolute.back() == '/' && parts.size() > 0)) {
        result += '/';
    }
    return FromUtf8(result);
}

namespace {

// Errors of the library's own, where the system has no code for what happened.
class TLibraryCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "library"; }
    std::string message(int value) const override
    {
        switch (value) {
        case SharingViolation:
            return "The process cannot access the file because it is being used by another process.";
        default:
            return "Unknown error " + std::to_string(value);
        }
    }

    // A file that another process holds open for itself. flock says EWOULDBLOCK, "Resource
    // temporarily unavailable", which tells the user nothing.
    static constexpr int SharingViolation = 0x20;
};

const std::error_category& LibraryCategory()
{
    static const TLibraryCategory category;
    return category;
}

} // namespace

String ErrorText(int errorCode)
{
    const std::error_code error = ErrorOf(errorCode);
    if (error.category() != std::system_category()) {
        return FromUtf8(error.message());
    }
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return FromUtf8(text);
}

namespace {

bool WriteAllTo(int fd, const void* data, size_t size, int& errorCode)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            errorCode = errno;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

class TPosixFile final : public TFile {
public:
    explicit TPosixFile(int fd) : fd_(fd) {}
    ~TPosixFile() override { Close(); }

    int Descriptor() const { return fd_; }

    bool WriteAll(const void* data, size_t size, int& errorCode) override
    {
        return WriteAllTo(fd_, data, size, errorCode);
    }

    void Close() override
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

} // namespace

std::unique_ptr<TFile> CreateFileForWriting(const String& path, int& errorCode)
{
    const int fd = open(ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        errorCode = errno;
        return nullptr;
    }
    // The nearest thing to a file opened without sharing: an exclusive lock, taken before
    // the old content is dropped so that a file another writer holds stays untouched.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        errorCode = errno == EWOULDBLOCK ? ErrorCode({TLibraryCategory::SharingViolation, LibraryCategory()}) : errno;
        close(fd);
        return nullptr;
    }
    if (ftruncate(fd, 0) != 0) {
        errorCode = errno;
        close(fd);
        return nullptr;
    }
    return std::make_unique<TPosixFile>(fd);
}

bool RemoveFile(const String& path)
{
    return unlink(ToUtf8(path).c_str()) == 0;
}

namespace {

// Hidden temporaries, for file systems that have no unnamed files (vfat, some FUSE).
constexpr std::string_view TemporaryPrefix = ".kadrix-";
constexpr std::string_view TemporarySuffix = ".tmp";

bool IsTemporaryName(std::string_view name)
{
    return name.size() > TemporaryPrefix.size() + TemporarySuffix.size() && name.starts_with(TemporaryPrefix) &&
           name.ends_with(TemporarySuffix);
}

// Where nothing can say "no replace", the name is claimed empty first and the picture
// renamed over the claim, which is ours.
int RenameOntoClaim(const std::string& from, const std::string& to)
{
    const int claim = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
        return errno;
    }
    close(claim);
    if (rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        unlink(to.c_str());
        return error;
    }
    return 0;
}

// Gives a named temporary its final name without replacing anything: 0, or the errno.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // The file system cannot refuse to replace on rename; a hard link can.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    return RenameOntoClaim(from, to);
}

class TPendingPosixFile final : public TPendingFile {
public:
    // temporary: the hidden name the file is written under, empty when it has none.
    TPendingPosixFile(int fd, std::string temporary) : file_(fd), temporary_(std::move(temporary))
    {
        SetPendingTemporary(temporary_);
    }
    ~TPendingPosixFile() override
    {
        if (!named_ && !temporary_.empty()) {
            unlink(temporary_.c_str());
        }
        if (!temporary_.empty()) {
            SetPendingTemporary({});
        }
        Close();
    }

    bool WriteAll(const void* data, size_t size, int& errorCode) override
    {
        return file_.WriteAll(data, size, errorCode);
    }

    bool Flush(int& errorCode) override
    {
        if (fdatasync(file_.Descriptor()) != 0) {
            errorCode = errno;
            return false;
        }
        return true;
    }

    TCreateResult Name(const String& path, int& errorCode) override
    {
        const std::string target = ToUtf8(path);
        int error = 0;
        if (temporary_.empty()) {
            // An unnamed file gets its name through its /proc link: AT_EMPTY_PATH would ask
            // for a privilege that a user's program does not have.
            const int fd = file_.Descriptor();
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                error = errno;
                // No /proc in this mount namespace (a bare chroot): the privileged way is
                // the only one left.
                if (error == ENOENT && access("/proc/self/fd", F_OK) != 0) {
                    error = linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
                }
            }
        } else {
            error = RenameNoReplace(temporary_, target);
        }
        if (error == EEXIST) {
            errorCode = error;
            return TCreateResult::AlreadyExists;
        }
        if (error != 0) {
            errorCode = error;
            return TCreateResult::Failed;
        }
        named_ = true;
        return TCreateResult::Created;
    }

    void Close() override { file_.Close(); }

private:
    TPosixFile file_;
    std::string temporary_;
    bool named_ = false;
};

// Removes the hidden temporaries in the folder whose writers are gone: a writer holds an
// exclusive lock on its temporary for as long as it runs.
void RemoveAbandonedTemporaries(const std::string& folder)
{
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    const int folderFd = dirfd(directory);
    while (const dirent* entry = readdir(directory)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat held {};
        struct stat named {};
        // The lock taken, the name must still be that file's: another run may have
        // removed it and a new writer made one of the same name since.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            unlinkat(folderFd, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(directory);
}

// A hidden temporary of a random name, created new and locked; -1 with errorCode set when
// the folder takes no file.
int CreateTemporary(const std::string& folder, std::string& path, int& errorCode)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "%.*s%08x%08x%.*s", static_cast<int>(TemporaryPrefix.size()),
                      TemporaryPrefix.data(), random(), random(), static_cast<int>(TemporarySuffix.size()),
                      TemporarySuffix.data());
        path = folder + "/" + name;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            errorCode = errno;
            return -1;
        }
        // Between the create and the lock, a run clearing up may have taken the file for
        // an abandoned one; then it has no name any more and another is made.
        struct stat info {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
            return fd;
        }
        close(fd);
    }
    errorCode = EEXIST;
    return -1;
}

} // namespace

std::unique_ptr<TPendingFile> CreatePendingFile(const String& folder, int& errorCode)
{
    const std::string directory = ToUtf8(folder);
    RemoveAbandonedTemporaries(directory);
    const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        return std::make_unique<TPendingPosixFile>(fd, std::string());
    }
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know
    // of them. Every other error is the folder's own answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        errorCode = errno;
        return nullptr;
    }
    return CreateHiddenPendingFile(directory, errorCode);
}

std::unique_ptr<TPendingFile> CreateHiddenPendingFile(const std::string& folder, int& errorCode)
{
    std::string path;
    const int fd = CreateTemporary(folder, path, errorCode);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<TPendingPosixFile>(fd, path);
}

} // namespace Platform
} // namespace Vcl
