#include "../Platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace Vcl {

const Char PathDelim = u'/';

namespace Platform {

String ExecutablePath()
{
    // /proc/self/exe has no length limit of its own: grow until the link fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return String();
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

bool MakeDirectory(const String& path)
{
    return mkdir(ToUtf8(path).c_str(), 0777) == 0;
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

String ErrorText(int errorCode)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return FromUtf8(text);
}

namespace {

class TPosixFile final : public TFile {
public:
    explicit TPosixFile(int fd) : fd_(fd) {}
    ~TPosixFile() override { Close(); }

    bool WriteAll(const void* data, size_t size, int& errorCode) override
    {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t written = write(fd_, bytes, size);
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
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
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

} // namespace Platform
} // namespace Vcl
