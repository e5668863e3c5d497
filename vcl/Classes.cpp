/*
 * Two output streams over platform file objects, which do the actual writing and report an error
 * code that this code turns into an exception naming the full path. One stream opens its file
 * directly under its name. The other writes to a pending file that gets its name only in Commit,
 * after all writes. Both drop the file object when done, so a later write raises.
 */
#include "Classes.h"

#include "Platform.h"

namespace Vcl {

namespace {

// More than any one second can take; past it something other than our own runs fills the
// folder.
constexpr int MostNamesTried = 9999;

[[noreturn]] void RaiseWriteError(const String& fileName, int errorCode)
{
    throw EFWriteError(Format(u"Cannot write file \"%s\". %s", {ExpandFileName(fileName), SysErrorMessage(errorCode)}));
}

[[noreturn]] void RaiseCreateError(const String& fileName, int errorCode)
{
    throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {ExpandFileName(fileName), SysErrorMessage(errorCode)}));
}

} // namespace

TFileStream::TFileStream(const String& fileName, TFileMode /*mode*/) : fileName_(fileName)
{
    int errorCode = 0;
    file_ = Platform::CreateFileForWriting(fileName, errorCode);
    if (!file_) {
        RaiseCreateError(fileName, errorCode);
    }
}

// Defaulted here and not in the header, where TFile is only declared: unique_ptr needs the
// complete type to delete it.
TFileStream::~TFileStream() = default;

void TFileStream::WriteBuffer(const void* buffer, size_t count)
{
    int errorCode = 0;
    if (!file_ || !file_->WriteAll(buffer, count, errorCode)) {
        RaiseWriteError(fileName_, errorCode);
    }
}

void TFileStream::Close()
{
    if (file_) {
        file_->Close();
        file_.reset();
    }
}


TNewFileStream::TNewFileStream(const String& fileName, int reasonCode) : fileName_(fileName)
{
    int errorCode = 0;
    file_ = Platform::CreatePendingFile(ExcludeTrailingPathDelimiter(ExtractFilePath(fileName)), errorCode);
    if (!file_) {
        RaiseCreateError(fileName, reasonCode != 0 ? reasonCode : errorCode);
    }
}

TNewFileStream::~TNewFileStream() = default;

void TNewFileStream::WriteBuffer(const void* buffer, size_t count)
{
    int errorCode = 0;
    if (!file_ || !file_->WriteAll(buffer, count, errorCode)) {
        RaiseWriteError(fileName_, errorCode);
    }
}

String TNewFileStream::Commit()
{
    int errorCode = 0;
    // The flush comes before the naming, so a file whose data did not reach the disk never gets a
    // name. A second Commit finds file_ empty and raises.
    if (!file_ || !file_->Flush(errorCode)) {
        RaiseWriteError(fileName_, errorCode);
    }
    // The number goes before the extension: "shot (2).jpg".
    const size_t folderEnd = ExtractFilePath(fileName_).size();
    // A dot counts only after the first character of the file name: in "a.b/shot" or "a.b/.shot"
    // there is no extension, and the number goes at the end.
    const size_t dot = fileName_.rfind(u'.');
    const size_t stemEnd = dot != String::npos && dot > folderEnd ? dot : fileName_.size();
    const String stem = fileName_.substr(0, stemEnd);
    const String extension = fileName_.substr(stemEnd);
    for (int number = 1;; ++number) {
        const String path = number == 1 ? fileName_ : stem + u" (" + IntToStr(number) + u")" + extension;
        const TCreateResult result = file_->Name(path, errorCode);
        if (result == TCreateResult::Created) {
            file_->Close();
            file_.reset();
            return path;
        }
        // Any other result means the name is held, so the next number is tried.
        if (result == TCreateResult::Failed || number == MostNamesTried) {
            RaiseCreateError(path, errorCode);
        }
    }
}

} // namespace Vcl
