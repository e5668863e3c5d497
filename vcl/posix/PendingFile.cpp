#include "PendingFile.h"

#include "File.h"
#include "Run.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vcl::Platform {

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

} // namespace Vcl::Platform
