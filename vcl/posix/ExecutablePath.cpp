#include "../Platform.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace Vcl::Platform {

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
            // The folder's name may be in any encoding: FromUtf8 carries the bytes that are
            // not UTF-8 so that the paths made from it name this folder and no other.
            return FromUtf8(std::string_view(buffer.data(), static_cast<size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace Vcl::Platform
