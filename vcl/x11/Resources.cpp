/*
 * Keeps a process-wide table of embedded data, filled by constructing TEmbeddedResources objects
 * and searched by FindEmbeddedResource. Both sides upper-case the name through Key. The table
 * holds views, not copies, so the data must outlive its use.
 */
#include "../Platform.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace Vcl::Platform {

namespace {

// Resource names are case-insensitive, as on Windows.
std::string Key(std::string_view name)
{
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    return key;
}

std::map<std::string, std::string_view>& Registry()
{
    // Built on the first call, so a TEmbeddedResources constructed during static initialisation
    // finds it ready.
    static std::map<std::string, std::string_view> registry;
    return registry;
}

} // namespace

TEmbeddedResources::TEmbeddedResources(std::initializer_list<TEmbeddedResource> resources)
{
    for (const TEmbeddedResource& resource : resources) {
        // A repeated name replaces the earlier entry.
        Registry()[Key(resource.Name)] =
            std::string_view(reinterpret_cast<const char*>(resource.Data), resource.Size);
    }
}

std::optional<std::string_view> FindEmbeddedResource(std::string_view name)
{
    const auto found = Registry().find(Key(name));
    if (found == Registry().end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace Vcl::Platform
