// Byte vectors, views and the field helpers for both byte orders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zt {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Fields inside device frames are big-endian.
inline uint16_t readBe16(ByteView b, std::size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t readBe32(ByteView b, std::size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline void appendBe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void appendBe32(Bytes& out, uint32_t v) {
    appendBe16(out, static_cast<uint16_t>(v >> 16));
    appendBe16(out, static_cast<uint16_t>(v));
}

// Mifare values and numbers in caller byte arrays are little-endian.
inline uint16_t readLe16(ByteView b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t readLe32(ByteView b, std::size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}
inline void appendLe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void appendLe32(Bytes& out, uint32_t v) {
    appendLe16(out, static_cast<uint16_t>(v));
    appendLe16(out, static_cast<uint16_t>(v >> 16));
}

// Exclusive OR of all bytes: the check byte of both frame families.
inline uint8_t xorOf(ByteView b) {
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    return x;
}

}  // namespace zt
