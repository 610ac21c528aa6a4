// SLE4442 layout that both reader generations share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace zt::reader::sle4442 {

inline constexpr std::size_t kProtectionBytes = 4;  // 32 protection bits
inline constexpr std::size_t kPasswordBytes = 3;

// One output byte per protection bit, most significant bit of the first byte first.
inline Bytes ProtectionBits(const Bytes& bytes) {
    Bytes bits;
    bits.reserve(bytes.size() * 8);
    for (uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) bits.push_back(static_cast<uint8_t>((byte >> bit) & 1));
    return bits;
}

}  // namespace zt::reader::sle4442
