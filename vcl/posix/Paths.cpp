/*
 * Tests for and creates directories through POSIX calls, and turns a path into an absolute one by
 * text. Paths go to UTF-8 for the work, and the functions share no state.
 */
#include "../Platform.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vcl {

const Char PathDelim = u'/';

namespace Platform {

bool IsDirectory(const String& path)
{
    // stat follows symbolic links, so a link to a directory counts; a failed lookup gives false.
    struct stat info {};
    return stat(ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TCreateResult MakeDirectory(const String& path, int& errorCode)
{
    if (mkdir(ToUtf8(path).c_str(), 0777) == 0) {
        return TCreateResult::Created;
    }
    // Set for AlreadyExists too, left alone on success. EEXIST says only that the name is taken,
    // perhaps by a plain file.
    errorCode = errno;
    return errno == EEXIST ? TCreateResult::AlreadyExists : TCreateResult::Failed;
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
            // At the root there is nothing to drop: "/../a" gives "/a".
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
    // A trailing slash survives: in /home, "a/../b/" becomes "/home/b/". With no parts left, the
    // result is "/".
    if (result.empty() || (!absolute.empty() && absolute.back() == '/' && parts.size() > 0)) {
        result += '/';
    }
    return FromUtf8(result);
}

} // namespace Platform
} // namespace Vcl
