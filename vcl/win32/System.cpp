#include "../Platform.h"
#include "Text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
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

bool WriteAllTo(HANDLE handle, const void* data, size_t size, int& errorCode)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr)) {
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

class TWin32File final : public TFile {
public:
    explicit TWin32File(HANDLE handle) : handle_(handle) {}
    ~TWin32File() override { Close(); }

    HANDLE Handle() const { return handle_; }

    bool WriteAll(const void* data, size_t size, int& errorCode) override
    {
        return WriteAllTo(handle_, data, size, errorCode);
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

bool RemoveFile(const String& path)
{
    return DeleteFileW(Wide(ForFileCall(path))) != FALSE;
}

namespace {

// The temporaries pictures are written under before they are named: hidden, and held
// open without sharing by their writer, so that only those whose writer is gone can be
// deleted.
constexpr wchar_t TemporaryPattern[] = L".kadrix-*.tmp";

// The temporary being written now, for a run abandoned before it is named.
String pendingTemporary;

// A file marked for deletion goes when its last handle closes, also when the process is
// ended from outside (Task Manager, a logout): no temporary is left behind then.
bool SetDeleteOnClose(HANDLE handle, bool deleteOnClose)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

class TPendingWin32File final : public TPendingFile {
public:
    TPendingWin32File(HANDLE handle, String temporary) : file_(handle), temporary_(std::move(temporary))
    {
        pendingTemporary = temporary_;
    }
    ~TPendingWin32File() override
    {
        Close();
        if (!named_) {
            DeleteFileW(Wide(ForFileCall(temporary_)));
        }
        pendingTemporary.clear();
    }

    bool WriteAll(const void* data, size_t size, int& errorCode) override
    {
        return file_.WriteAll(data, size, errorCode);
    }

    bool Flush(int& errorCode) override
    {
        if (!FlushFileBuffers(file_.Handle())) {
            errorCode = static_cast<int>(GetLastError());
            return false;
        }
        return true;
    }

    TCreateResult Name(const String& path, int& errorCode) override
    {
        // No longer to be deleted when closed: it is about to become the picture.
        if (!SetDeleteOnClose(file_.Handle(), false)) {
            errorCode = static_cast<int>(GetLastError());
            return TCreateResult::Failed;
        }
        // Renamed through the open handle, which the run keeps: no other run can take the
        // file for an abandoned one between the rename and the close.
        const std::wstring target(Wide(ForFileCall(FullPathName(path))));
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = FALSE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::copy(target.begin(), target.end(), rename->FileName);
        if (!SetFileInformationByHandle(file_.Handle(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
            const DWORD error = GetLastError();
            errorCode = static_cast<int>(error);
            SetDeleteOnClose(file_.Handle(), true);
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                return TCreateResult::AlreadyExists;
            }
            // A folder of that name answers "access denied" rather than "exists".
            if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(Wide(ForFileCall(path))) != INVALID_FILE_ATTRIBUTES) {
                return TCreateResult::AlreadyExists;
            }
            return TCreateResult::Failed;
        }
        named_ = true;
        // A picture under its own name is no hidden file.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file_.Handle(), FileBasicInfo, &basic, sizeof basic);
        return TCreateResult::Created;
    }

    void Close() override { file_.Close(); }

private:
    TWin32File file_;
    String temporary_;
    bool named_ = false;
};

// Deletes the temporaries whose writers are gone; a running writer's refuses, as it holds
// its temporary open without sharing.
void RemoveAbandonedTemporaries(const String& folder)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(ForFileCall(folder + u"\\" + FromWide(TemporaryPattern, wcslen(TemporaryPattern)))), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW(Wide(ForFileCall(folder + u"\\" + FromWide(found.cFileName, wcslen(found.cFileName)))));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

std::unique_ptr<TPendingFile> CreatePendingFile(const String& folder, int& errorCode)
{
    RemoveAbandonedTemporaries(folder);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        swprintf(name, 64, L".kadrix-%08x%08x.tmp", random(), random());
        const String path = folder + u"\\" + FromWide(name, wcslen(name));
        // DELETE access: the file is renamed through this handle.
        const HANDLE handle = CreateFileW(Wide(ForFileCall(path)), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Where the file system cannot mark it, a temporary left by a killed run is
            // removed by the next run instead.
            SetDeleteOnClose(handle, true);
            return std::make_unique<TPendingWin32File>(handle, path);
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            errorCode = static_cast<int>(error);
            return nullptr;
        }
    }
    errorCode = ERROR_FILE_EXISTS;
    return nullptr;
}

namespace {
TAbandonReport abandonReport = nullptr;
}

void PrepareRun(TAbandonReport report)
{
    abandonReport = report;
}

void AbandonRun(const String& text)
{
    if (!pendingTemporary.empty()) {
        DeleteFileW(Wide(ForFileCall(pendingTemporary)));
    }
    if (abandonReport != nullptr) {
        abandonReport(text);
    }
    fflush(stderr);
    ExitProcess(1);
}

} // namespace Platform
} // namespace Vcl
