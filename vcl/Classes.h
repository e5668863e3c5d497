#pragma once

#include "SysUtils.h"

#include <cstddef>
#include <memory>

namespace Vcl {
namespace Platform {
class TFile;
class TPendingFile;
}

class TStream : public TObject {
public:
    // Writes all of count bytes or raises EStreamError.
    virtual void WriteBuffer(const void* buffer, size_t count) = 0;
};

enum TFileMode : unsigned { fmCreate = 0xFF00 };

// A file opened for the stream's lifetime. fmCreate creates the file, or truncates one of
// the same name, opened for reading and writing with no sharing.
class TFileStream : public TStream {
public:
    TFileStream(const String& fileName, TFileMode mode);
    ~TFileStream() override;

    const String& FileName() const { return fileName_; }
    // Raises EFWriteError with the file name and the system's reason when not every byte
    // reaches the file.
    void WriteBuffer(const void* buffer, size_t count) override;
    void Close();

private:
    String fileName_;
    std::unique_ptr<Platform::TFile> file_;
};

// A new file that appears under its name only once it is whole: written under no name in
// the folder it is meant for, forced to the disk, then named in one step with the first of
// "<name><ext>", "<name> (2)<ext>", "<name> (3)<ext>", ... that nothing holds. It never
// replaces anything; destroyed before Commit, it leaves nothing behind.
class TNewFileStream : public TStream {
public:
    // Raises EFCreateError "Cannot create file "<fileName>". <reason>" when the folder takes
    // no file. reasonCode, when not 0, is told as the reason instead of the system's
    // answer: the error that kept the folder from being made explains more.
    explicit TNewFileStream(const String& fileName, int reasonCode = 0);
    ~TNewFileStream() override;

    // Raises EFWriteError with the file name and the system's reason.
    void WriteBuffer(const void* buffer, size_t count) override;
    // Forces the file to the disk and names it; returns the name it took. Raises
    // EFWriteError when the disk does not take it, EFCreateError when no name can be given.
    String Commit();

private:
    String fileName_;
    std::unique_ptr<Platform::TPendingFile> file_;
};

} // namespace Vcl
