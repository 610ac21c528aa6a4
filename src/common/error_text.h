// Fixed message texts of the result codes: the Chinese set in GBK, padded to
// its stored widths, and the (mostly empty) English set.
#pragma once

#include <cstdint>
#include <string>

namespace zt {

// Longest text (37 bytes) plus its terminating zero.
inline constexpr std::size_t kErrorTextBufferSize = 38;

std::string errorTextChinese(int32_t code);
std::string errorTextEnglish(int32_t code);

}  // namespace zt
