#include "Classes.h"

#include "Platform.h"

namespace Vcl {

TFileStream::TFileStream(const String& fileName, TFileMode /*mode*/) : fileName_(fileName)
{
    int errorCode = 0;
    file_ = Platform::CreateFileForWriting(fileName, errorCode);
    if (!file_) {
        throw EFCreateError(
            Format(u"Cannot create file \"%s\". %s", {ExpandFileName(fileName), SysErrorMessage(errorCode)}));
    }
}

TFileStream::~TFileStream() = default;

void TFileStream::WriteBuffer(const void* buffer, size_t count)
{
    int errorCode = 0;
    if (!file_ || !file_->WriteAll(buffer, count, errorCode)) {
        throw EFWriteError(
            Format(u"Cannot write file \"%s\". %s", {ExpandFileName(fileName_), SysErrorMessage(errorCode)}));
    }
}

void TFileStream::Close()
{
    if (file_) {
        file_->Close();
        file_.reset();
    }
}

} // namespace Vcl
