#include "../Platform.h"
#include "Text.h"

#include <windows.h>

#include <vector>

namespace Vcl {

const Char PathDelim = u'\\';

namespace Platform {

namespace {

// The file calls refuse paths of MAX_PATH characters and more unless they are given in
// the "\\?\" form, which also turns off the system's own path rewriting.
String ForFileCall(const String& path)
{
    if (path.size() < MAX_PATH - 12) {
        return path;
    }
    const String full = FullPathName(path);
    if (full.rfind(u"\\\\?\\", 0) == 0) {
        return full;
    }
    if (full.rfind(u"\\\\", 0) == 0) {
        return u"\\\\?\\UNC\\" + full.substr(2);
    }
    return u"\\\\?\\" + full;
}

} // namespace

std::optional<String> ExecutablePath(int& errorCode)
{
    // Paths beyond MAX_PATH need a larger buffer: grow until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            errorCode = static_cast<int>(GetLastError());
            return std::nullopt;
        }
        if (length < buffer.size()) {
            return FromWide(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool IsDirectory(const String& path)
{
    const DWORD attributes = GetFileAttributesW(Wide(ForFileCall(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TCreateResult MakeDirectory(const String& path, int& errorCode)
{
    if (CreateDirectoryW(Wide(ForFileCall(path)), nullptr)) {
        return TCreateResult::Created;
    }
    const DWORD error = GetLastError();
    errorCode = static_cast<int>(error);
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? TCreateResult::AlreadyExists
                                                                      : TCreateResult::Failed;
}

TSystemTime LocalTime()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return TSystemTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

std::optional<String> LocaleValue(TLocaleItem item)
{
    LCTYPE type = 0;
    switch (item) {
    case TLocaleItem::TimeFormatKind:
        type = LOCALE_ITIME;
        break;
    case TLocaleItem::HourLeadingZero:
        type = LOCALE_ITLZERO;
        break;
    case TLocaleItem::DesignatorPosition:
        type = LOCALE_ITIMEMARKPOSN;
        break;
    case TLocaleItem::AmDesignator:
        type = LOCALE_S1159;
        break;
    case TLocaleItem::PmDesignator:
        type = LOCALE_S2359;
        break;
    case TLocaleItem::TimeSeparator:
        type = LOCALE_STIME;
        break;
    }
    wchar_t buffer[256];
    const int length = GetLocaleInfoW(GetThreadLocale(), type, buffer, 256);
    if (length <= 0) {
        return std::nullopt;
    }
    return FromWide(buffer, static_cast<size_t>(length - 1));
}

String FullPathName(const String& path)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFullPathNameW(Wide(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) {
            return path;
        }
        if (length < buffer.size()) {
            return FromWide(buffer.data(), length);
        }
        buffer.resize(length + 1);
    }
}

String ErrorText(int errorCode)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
            FORMAT_MESSAGE_ARGUMENT_ARRAY,
        nullptr, static_cast<DWORD>(errorCode), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return String();
    }
    String result = FromWide(text, length);
    LocalFree(text);
    return result;
}

namespace {

class TWin32File final : public TFile {
public:
    explicit TWin32File(HANDLE handle) : handle_(handle) {}
    ~TWin32File() override { Close(); }

    bool WriteAll(const void* data, size_t size, int& errorCode) override
    {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes, chunk, &written, nullptr)) {
                errorCode = static_cast<int>(GetLastError());
                return false;
            }
            if (written == 0) {
                // A write that takes nothing and reports no error: the disk is full.
                errorCode = ERROR_DISK_FULL;
                return false;
            }
            bytes += written;
            size -= written;
        }
        return true;
    }

    void Close() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE handle_;
};

} // namespace

std::unique_ptr<TFile> CreateFileForWriting(const String& path, int& errorCode)
{
    const HANDLE handle = CreateFileW(Wide(ForFileCall(path)), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errorCode = static_cast<int>(GetLastError());
        return nullptr;
    }
    return std::make_unique<TWin32File>(handle);
}

TCreateResult CreateNewFile(const String& path, int& errorCode)
{
    const HANDLE handle =
        CreateFileW(Wide(ForFileCall(path)), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errorCode = static_cast<int>(error);
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return TCreateResult::AlreadyExists;
        }
        // A folder of that name answers "access denied" rather than "exists".
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(Wide(ForFileCall(path))) != INVALID_FILE_ATTRIBUTES) {
            return TCreateResult::AlreadyExists;
        }
        return TCreateResult::Failed;
    }
    CloseHandle(handle);
    return TCreateResult::Created;
}

bool RemoveFile(const String& path)
{
    return DeleteFileW(Wide(ForFileCall(path))) != FALSE;
}

} // namespace Platform
} // namespace Vcl
