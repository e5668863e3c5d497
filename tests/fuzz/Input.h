#pragma once

// A fuzzer's bytes read from the front, field by field, as the seeds are written
// (seeds.cpp): little-endian numbers, texts with a length byte before them. What is
// missing at the end reads as zeros and empty texts, so that every input means something.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Fuzz {

class TInput {
public:
    TInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t U8() { return static_cast<uint8_t>(Number(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }

    // A text of up to 255 bytes.
    std::string Text()
    {
        const size_t length = U8();
        return Bytes(length);
    }
    std::string Bytes(size_t length)
    {
        const size_t taken = length < Left() ? length : Left();
        std::string text(reinterpret_cast<const char*>(data_ + at_), taken);
        at_ += taken;
        return text;
    }

    const uint8_t* Rest() const { return data_ + at_; }
    size_t Left() const { return size_ - at_; }

private:
    uint64_t Number(size_t bytes)
    {
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            const uint64_t byte = at_ < size_ ? data_[at_++] : 0;
            value |= byte << (8 * i);
        }
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Stops the run as a finding, with the reason on stderr: libFuzzer keeps the input.
[[noreturn]] void Finding(const char* what, const std::string& detail = {});

} // namespace Fuzz
