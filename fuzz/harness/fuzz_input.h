// The fuzz input, read front to back. Numbers are high byte first, and a used-
// up input reads as zeros, so every input is a whole session and a seed reads
// in the order the session uses it. InputWriter writes the same format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace zt::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return used_ >= size_; }
    uint8_t Byte() { return Empty() ? 0 : data_[used_++]; }
    uint16_t U16() {
        const uint8_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
    uint32_t U32() {
        const uint32_t high = U16();
        return high << 16 | U16();
    }
    // `count` bytes, or fewer at the end of the input.
    Bytes Take(std::size_t count) {
        const std::size_t n = std::min(count, size_ - std::min(used_, size_));
        Bytes bytes(data_ + used_, data_ + used_ + n);
        used_ += n;
        return bytes;
    }
    // A length byte, then that many characters.
    std::string Text() {
        const Bytes bytes = Take(Byte());
        return std::string(bytes.begin(), bytes.end());
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

class InputWriter {
public:
    InputWriter& Byte(uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    InputWriter& U16(uint16_t value) { return Byte(static_cast<uint8_t>(value >> 8)).Byte(static_cast<uint8_t>(value)); }
    InputWriter& U32(uint32_t value) { return U16(static_cast<uint16_t>(value >> 16)).U16(static_cast<uint16_t>(value)); }
    InputWriter& Put(ByteView data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    InputWriter& Text(const std::string& text) {
        Byte(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }

    Bytes bytes;
};

}  // namespace zt::fuzz
