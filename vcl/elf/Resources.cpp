// The program's resources, compiled into the ELF executable.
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
    // The lambda takes unsigned char because toupper is undefined for the negative values a plain
    // char may hold.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    return key;
}

std::map<std::string, std::string_view>& Registry()
{
    // Built on the first call, so a TEmbeddedResources object constructed during static
    // initialization finds the map ready, whatever the order of the source files.
    static std::map<std::string, std::string_view> registry;
    return registry;
}

} // namespace

TEmbeddedResources::TEmbeddedResources(std::initializer_list<TEmbeddedResource> resources)
{
    for (const TEmbeddedResource& resource : resources) {
        // The map keeps a view, not a copy, so the data must outlive it; a name registered again,
        // in whatever case, replaces the earlier entry.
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

std::string LoadFormResource(const std::string& className)
{
    // An empty resource still counts as found and gives an empty string; only an unregistered name
    // throws.
    const auto data = FindEmbeddedResource("RCDATA/" + className);
    if (!data) {
        throw EReadError(u"Resource " + FromUtf8(className) + u" not found");
    }
    return std::string(*data);
}

} // namespace Vcl::Platform
