#include "File.h"

#include "ErrorDomain.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace Vcl::Platform {

namespace {

// A file that another process holds open for itself. flock says EWOULDBLOCK, "Resource
// temporarily unavailable", which tells the user nothing.
constexpr int SharingViolation = 0x20;

// Errors of the library's own, where the system has no code for what happened.
const Platform::TErrorTable& LibraryCategory()
{
    static const Platform::TErrorTable category(
        "library", {{SharingViolation,
                     "The process cannot access the file because it is being used by another process."}});
    return category;
}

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

} // namespace

bool TPosixFile::WriteAll(const void* data, size_t size, int& errorCode)
{
    return WriteAllTo(fd_, data, size, errorCode);
}

void TPosixFile::Close()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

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
        errorCode = errno == EWOULDBLOCK ? ErrorCode(ErrorWithDetail(SharingViolation, LibraryCategory())) : errno;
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

} // namespace Vcl::Platform
