// Caller buffers at the exported boundary: they carry no size, so the
// exports copy exactly what an operation delivered.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"

namespace zt::api {

inline Bytes bytesFrom(const uint8_t* data, std::size_t length) {
    return length == 0 ? Bytes{} : Bytes(data, data + length);
}

// Answers the number of bytes copied.
inline int32_t copyBytes(const Bytes& bytes, uint8_t* out) {
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int32_t>(bytes.size());
}

// The text and its terminating zero byte; answers the text's length.
inline int32_t copyText(const std::string& text, char* out) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return static_cast<int32_t>(text.size());
}

}  // namespace zt::api
