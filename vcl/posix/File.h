#pragma once

// A file open for writing on this platform: the one CreateFileForWriting gives, and the
// one a pending file writes through.

#include "../Platform.h"

namespace Vcl::Platform {

// Owns the descriptor; closed when destroyed.
class TPosixFile final : public TFile {
public:
    explicit TPosixFile(int fd) : fd_(fd) {}
    ~TPosixFile() override { Close(); }
    TPosixFile(const TPosixFile&) = delete;
    TPosixFile& operator=(const TPosixFile&) = delete;

    int Descriptor() const { return fd_; }

    // Writes on after a signal interrupts the write.
    bool WriteAll(const void* data, size_t size, int& errorCode) override;
    void Close() override;

private:
    int fd_;
};

} // namespace Vcl::Platform
