// Caller buffers at the exported boundary carry no size of their own: each
// output has the documented size of its kind (the ZT_*_SIZE table of the
// public header), and an answer that does not fit it is refused whole rather
// than cut, so the application never receives a silently shortened answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/result_codes.h"

namespace zt::api {

inline Bytes bytesFrom(const uint8_t* data, std::size_t length) {
    return length == 0 ? Bytes{} : Bytes(data, data + length);
}

inline bool fitsBytes(const Bytes& bytes, std::size_t capacity) { return bytes.size() <= capacity; }

// `capacity` counts the terminating zero byte.
inline bool fitsText(const std::string& text, std::size_t capacity) { return text.size() < capacity; }

// Answers the number of bytes copied, or ErrBufferOverflow with nothing
// written.
inline int32_t copyBytes(const Bytes& bytes, uint8_t* out, std::size_t capacity) {
    if (!fitsBytes(bytes, capacity)) return ErrBufferOverflow;
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int32_t>(bytes.size());
}

// The text and its terminating zero byte; answers the text's length, or
// ErrBufferOverflow with nothing written.
inline int32_t copyText(const std::string& text, char* out, std::size_t capacity) {
    if (!fitsText(text, capacity)) return ErrBufferOverflow;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return static_cast<int32_t>(text.size());
}

}  // namespace zt::api
