// Reads the resources back out of the built kadrix.exe, as Windows and Explorer would.
#ifndef UNICODE
#define UNICODE // so that RT_ICON and the like are wide, as FindResourceW wants
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#ifndef KADRIX_EXE
#error "KADRIX_EXE must name the executable under test"
#endif

namespace {

// The build hands over a Unix path; under Wine the Unix root is drive Z:.
std::wstring exePath()
{
    // A path that begins with a slash, such as /build/kadrix.exe, becomes Z:\build\kadrix.exe. One
    // that doesn't is passed on unchanged.
    std::string path = KADRIX_EXE;
    if (!path.empty() && path.front() == '/') {
        path.insert(0, "Z:");
        for (char& c : path)
            if (c == '/')
                c = '\\';
    }
    // A length of -1 makes both calls count the terminating null, so the buffer has room for it
    // and pop_back takes it off again. Otherwise size() would be one too large.
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.pop_back();
    return wide;
}

// Holds the executable mapped for the length of one test. Views from resource() point into that
// mapping and end with TearDown, while versionInfo() opens the file by path and returns a buffer
// of its own.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded as data, the program's code doesn't run and its imports aren't resolved. Only its
        // resources can be reached through the handle.
        module_ = LoadLibraryExW(exePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        // A fatal failure here skips the test body, but TearDown still runs, hence its check for
        // null.
        ASSERT_NE(module_, nullptr) << "cannot load " << KADRIX_EXE << ", error " << GetLastError();
    }

    void TearDown() override
    {
        if (module_)
            FreeLibrary(module_);
    }

    // Empty when the resource is missing.
    std::string_view resource(LPCWSTR name, LPCWSTR type) const
    {
        HRSRC info = FindResourceW(module_, name, type);
        if (!info)
            return {};
        HGLOBAL data = LoadResource(module_, info);
        if (!data)
            return {};
        // LockResource gives a pointer into the mapped module, so there is nothing to unlock or
        // free. The bytes have no terminating null; the view's length is their only bound.
        return {static_cast<const char*>(LockResource(data)), SizeofResource(module_, info)};
    }

    // The whole version resource, as GetFileVersionInfoW hands it out.
    static std::vector<char> versionInfo()
    {
        // Static because it needs no loaded module: the version functions take a path.
        // VerQueryValueW later returns pointers into this buffer, so a caller must keep the vector
        // as long as it uses them.
        const std::wstring path = exePath();
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0)
            return {};
        std::vector<char> info(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data()))
            return {};
        return info;
    }

    HMODULE module_ = nullptr;
};

std::wstring widen(std::string_view text)
{
    // Widens char by char without decoding, so a byte above 127 would not become the right
    // character.
    return {text.begin(), text.end()}; // ASCII only
}

#pragma pack(push, 2)
// These structures mirror the bytes of the resource, hence the 2-byte packing. A group with one
// icon is 6 + 14 = 20 bytes; with default alignment the entry would be padded to 16 and the size
// check below would ask for 22.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    // Names the RT_ICON resource that holds the pixels. The group itself holds no image data.
    WORD id;
};
#pragma pack(pop)

TEST_F(ResourceTest, MainIconIsOne48x48ImageWithAlpha)
{
    std::string_view group = resource(L"MAINICON", RT_GROUP_ICON);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header;
    // Copied out rather than cast, since the view promises nothing about alignment.
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    // Fatal, because only the first entry is read below.
    ASSERT_EQ(header.count, 1);
    ASSERT_GE(group.size(), sizeof header + sizeof(GroupIconEntry));
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + sizeof header, sizeof entry);
    EXPECT_EQ(int{entry.width}, 48);
    EXPECT_EQ(int{entry.height}, 48);
    EXPECT_EQ(entry.bitCount, 32);

    std::string_view image = resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << "icon image " << entry.id << " missing";
    EXPECT_EQ(image.size(), entry.bytesInRes);
    BITMAPINFOHEADER bmp;
    std::memcpy(&bmp, image.data(), sizeof bmp);
    // The first field of a BMP header is its own size, 40. A PNG starts with its signature there,
    // so the fields after it would be meaningless.
    ASSERT_EQ(bmp.biSize, sizeof bmp) << "not a BMP image (PNG icons are unreadable before Vista)";
    EXPECT_EQ(bmp.biWidth, 48);
    EXPECT_EQ(bmp.biHeight, 96) << "colour image and mask together";
    EXPECT_EQ(bmp.biBitCount, 32);
    EXPECT_EQ(bmp.biCompression, static_cast<DWORD>(BI_RGB));

    // 32-bit colours followed by a 1-bit mask with rows padded to 32 bits.
    constexpr size_t colourBytes = 48 * 48 * 4;
    // A mask row of 48 bits is 6 bytes, padded to 8. The whole is 40 + 9216 + 384 = 9640 bytes.
    ASSERT_EQ(image.size(), sizeof bmp + colourBytes + 48 * 8);

    // An alpha channel left all zero makes Windows ignore it and draw an opaque square.
    bool transparent = false, opaque = false;
    // Pixels are stored blue, green, red, alpha, so alpha is at offsets 3, 7 and so on up to 9215,
    // which stops short of the mask.
    for (size_t i = 3; i < colourBytes; i += 4) {
        // Where char is signed, 255 would read as -1 and never match.
        auto alpha = static_cast<unsigned char>(image[sizeof bmp + i]);
        transparent = transparent || alpha == 0;
        opaque = opaque || alpha == 255;
    }
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(opaque);
}

// Just enough XML for attribute checks: comments dropped, no entities, no CDATA.
struct Element {
    std::map<std::string, std::string> attributes;
    // The raw content between the tags, nested markup included, so it can be searched again with
    // elementsNamed. Empty for a self-closing element.
    std::string text;
};

// Finds elements at any depth, in document order, by plain text search. The name must match as
// written, prefix included. The document is taken by value because comments are cut out of it
// first.
std::vector<Element> elementsNamed(std::string xml, const std::string& name)
{
    for (size_t at; (at = xml.find("<!--")) != std::string::npos;) {
        size_t end = xml.find("-->", at);
        // The 3 takes in the closing mark itself. A comment that is never closed removes the rest
        // of the text.
        xml.erase(at, end == std::string::npos ? std::string::npos : end + 3 - at);
    }

    std::vector<Element> found;
    const std::string open = "<" + name;
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        size_t end = xml.find('>', at);
        // Guards against longer names: a search for dpiAware also hits dpiAwareness, where the
        // next character is n. At the very end of the text this index reads the string's
        // terminating null, which is allowed.
        char next = xml[at + open.size()];
        bool wholeName = std::isspace(static_cast<unsigned char>(next)) || next == '/' || next == '>';
        if (end == std::string::npos || !wholeName)
            continue;
        Element e;
        std::string tag = xml.substr(at + open.size(), end - at - open.size());
        // Each round takes the first name and quoted value off the front of the tag. A trailing
        // slash has no equals sign, so it ends the loop.
        for (size_t eq; (eq = tag.find('=')) != std::string::npos;) {
            size_t q1 = tag.find_first_of("\"'", eq);
            // The value ends at the same kind of quote that opened it, so the other kind may occur
            // inside.
            size_t q2 = q1 == std::string::npos ? std::string::npos : tag.find(tag[q1], q1 + 1);
            if (q2 == std::string::npos)
                break;
            std::string key = tag.substr(0, eq);
            key.erase(0, key.find_first_not_of(" \t\r\n"));
            // For a blank key find_last_not_of returns npos, and npos + 1 is 0, so everything is
            // erased.
            key.erase(key.find_last_not_of(" \t\r\n") + 1);
            e.attributes[key] = tag.substr(q1 + 1, q2 - q1 - 1);
            tag.erase(0, q2 + 1);
        }
        if (xml[end - 1] != '/') {
            size_t close = xml.find("</" + name + ">", end);
            if (close != std::string::npos)
                e.text = xml.substr(end + 1, close - end - 1);
        }
        found.push_back(std::move(e));
    }
    return found;
}

std::vector<std::string> commaList(const std::string& text)
{
    std::vector<std::string> items;
    size_t from = 0;
    // The <= lets an empty text yield one empty item, and a trailing comma a last empty one. For
    // "a, b" the comma is at 1, then from is 2 and the end, 4, stands in for a comma; from becomes
    // 5 and the loop stops.
    while (from <= text.size()) {
        size_t comma = std::min(text.find(',', from), text.size());
        std::string item = text.substr(from, comma - from);
        item.erase(0, item.find_first_not_of(" \t\r\n"));
        item.erase(item.find_last_not_of(" \t\r\n") + 1);
        items.push_back(item);
        from = comma + 1;
    }
    return items;
}

TEST_F(ResourceTest, ManifestRunsAsInvokerWithCommonControls6AndPerMonitorDpi)
{
    const std::string manifest(resource(MAKEINTRESOURCEW(1), RT_MANIFEST));
    ASSERT_FALSE(manifest.empty()) << "no manifest with id 1";

    auto level = elementsNamed(manifest, "requestedExecutionLevel");
    ASSERT_EQ(level.size(), 1u);
    // Indexing the map adds an empty string for an absent attribute, so a missing one fails as a
    // mismatch.
    EXPECT_EQ(level[0].attributes["level"], "asInvoker");
    EXPECT_EQ(level[0].attributes["uiAccess"], "false");

    // Only inside <dependentAssembly> does an assemblyIdentity name a dependency.
    size_t dependencies = 0;
    for (const Element& dependent : elementsNamed(manifest, "dependentAssembly"))
        for (Element identity : elementsNamed(dependent.text, "assemblyIdentity"))
            if (identity.attributes["name"] == "Microsoft.Windows.Common-Controls") {
                // Counted because the checks in this loop would pass unnoticed if no identity
                // matched.
                ++dependencies;
                EXPECT_EQ(identity.attributes["version"], "6.0.0.0");
                EXPECT_EQ(identity.attributes["type"], "win32");
                EXPECT_EQ(identity.attributes["publicKeyToken"], "6595b64144ccf1df");
            }
    EXPECT_EQ(dependencies, 1u) << "no dependency on Common Controls";

    // Windows ignores either setting outside its own namespace.
    auto awareness = elementsNamed(manifest, "dpiAwareness");
    ASSERT_EQ(awareness.size(), 1u);
    EXPECT_EQ(awareness[0].attributes["xmlns"], "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
    // The order matters: Windows takes the first item it knows, so PerMonitor serves systems
    // without PerMonitorV2.
    EXPECT_EQ(commaList(awareness[0].text), (std::vector<std::string>{"PerMonitorV2", "PerMonitor"}));

    auto aware = elementsNamed(manifest, "dpiAware");
    ASSERT_EQ(aware.size(), 1u);
    EXPECT_EQ(aware[0].attributes["xmlns"], "http://schemas.microsoft.com/SMI/2005/WindowsSettings");
    EXPECT_EQ(commaList(aware[0].text), std::vector<std::string>{"true/pm"});
}

TEST_F(ResourceTest, VersionIs1007AndProduct1000)
{
    std::vector<char> info = versionInfo();
    ASSERT_FALSE(info.empty()) << "no version information, error " << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each word pair reads major.minor and build.revision.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    // Together with the word above this reads 1.0 and 0.7, that is 1.0.0.7.
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000007u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);

    // Explorer's details show the strings, so they must agree with the numbers.
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"\\StringFileInfo\\040904B0\\FileVersion", L"1.0.0.7"},
        {L"\\StringFileInfo\\040904B0\\ProductVersion", L"1.0.0.0"},
    };
    for (const auto& [key, expected] : strings) {
        wchar_t* value = nullptr;
        // Fatal, as a missing string would leave value null for the comparison below.
        ASSERT_TRUE(VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&value), &length))
            << "missing " << key;
        EXPECT_EQ(std::wstring(value), expected);
    }
}

TEST_F(ResourceTest, VersionStringsAreTheBuildsOwn)
{
    std::vector<char> info = versionInfo();
    ASSERT_FALSE(info.empty()) << "no version information, error " << GetLastError();

    // Explorer looks the strings up under the language and code page the translation names.
    DWORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // One translation is a 4-byte pair of language and code page; two would give 8.
    ASSERT_EQ(length, sizeof *translation) << "exactly one translation";
    // The language is the low word, so the number is 0x04B00409, while the string table's key
    // writes the language first: 040904B0.
    EXPECT_EQ(LOWORD(*translation), 0x0409) << "US English";
    EXPECT_EQ(HIWORD(*translation), 0x04B0) << "Unicode";

    const std::pair<const char*, const char*> strings[] = {
        {"CompanyName", KADRIX_COMPANY_NAME},
        {"FileDescription", KADRIX_FILE_DESCRIPTION},
        {"FileVersion", KADRIX_FILE_VERSION},
        {"InternalName", KADRIX_INTERNAL_NAME},
        {"LegalCopyright", KADRIX_LEGAL_COPYRIGHT},
        {"OriginalFilename", KADRIX_ORIGINAL_FILENAME},
        {"ProductName", KADRIX_PRODUCT_NAME},
        {"ProductVersion", KADRIX_PRODUCT_VERSION},
    };
    for (const auto& [name, expected] : strings) {
        const std::wstring key = L"\\StringFileInfo\\040904B0\\" + widen(name);
        wchar_t* value = nullptr;
        length = 0;
        // Not fatal, so that one run reports every missing string. Value starts as null in each
        // round, which keeps a failed lookup out of the comparison.
        EXPECT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            << "missing " << name;
        if (value)
            EXPECT_EQ(std::wstring(value), widen(expected)) << name;
    }
}

TEST_F(ResourceTest, MainFormDescriptionIsEmbedded)
{
    std::string_view form = resource(L"TTFRMMAIN", RT_RCDATA);
    ASSERT_FALSE(form.empty()) << "no RCDATA TTFRMMAIN";
    // The form must be embedded as text; the binary form format starts with a signature instead of
    // the word object.
    EXPECT_TRUE(form.starts_with("object TfrmMain: TTfrmMain")) << form.substr(0, 60);
}

} // namespace
