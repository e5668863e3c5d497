#pragma once

#include "SysUtils.h"

#include <cstddef>
#include <memory>

namespace Vcl {
namespace Platform {
class TFile;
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

} // namespace Vcl
