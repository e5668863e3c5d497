// A folder's name as the file system stores it, into the library's UTF-16 text and back
// (FromUtf8, ToUtf8): the executable's folder takes this way before a picture is saved
// beside it. Whatever the bytes, the path written back must be the one read, and no byte
// sequence but the one byte may stand for ".", "/" or NUL.

#include "Input.h"

#include "vcl/System.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Hex(std::string_view bytes)
{
    std::string out;
    char byte[4];
    for (const char c : bytes) {
        std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(c));
        out += byte;
    }
    return out;
}

bool WellFormed(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Vcl::String text = Vcl::FromUtf8(bytes);
    for (const char special : {'.', '/', '\0'}) {
        if (std::count(text.begin(), text.end(), static_cast<char16_t>(special)) !=
            std::count(bytes.begin(), bytes.end(), special)) {
            Fuzz::Finding("bytes other than their own decode as \".\", \"/\" or NUL", Hex(bytes));
        }
    }
    if (Vcl::ToUtf8(text) != bytes) {
        Fuzz::Finding("the path written back is not the one read", Hex(bytes) + "-> " + Hex(Vcl::ToUtf8(text)));
    }

    // The other way, for text that holds no lone surrogate: what the program makes of its
    // own messages and names.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    if (WellFormed(units) && Vcl::FromUtf8(Vcl::ToUtf8(units)) != units) {
        Fuzz::Finding("UTF-16 text does not survive UTF-8", Hex(bytes));
    }
    return 0;
}
