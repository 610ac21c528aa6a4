// One-shot DES / triple-DES ECB with a fresh key store per call.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/result_codes.h"

namespace zt::crypto {

inline constexpr uint8_t kDesModeDecrypt = 0;
inline constexpr uint8_t kDesModeEncrypt = 1;
inline constexpr uint8_t kTripleDesModeDecrypt = 16;
inline constexpr uint8_t kTripleDesModeEncrypt = 17;

// Mode is the low byte of `mode`: 0 DES decrypt, 1 DES encrypt (8-byte key),
// 16 triple-DES decrypt, 17 triple-DES encrypt (16- or 24-byte key). Answers a
// result code; `output` is replaced only on success.
int32_t DesCrypt(uint32_t mode, ByteView key, ByteView data, Bytes& output);

}  // namespace zt::crypto
