// The outside identity-card library "cardapi3" and its four entry points,
// looked up by name each time they are called. Its wide texts are UTF-16
// units on every system.
#pragma once

#include <cstdint>

namespace zt::idcard {

inline constexpr char kCardLibraryName[] = "cardapi3";

inline constexpr char kOpenCardReaderName[] = "OpenCardReader";
inline constexpr char kCloseCardReaderName[] = "CloseCardReader";
inline constexpr char kGetPersonMsgName[] = "GetPersonMsgW";
inline constexpr char kGetErrorTextName[] = "GetErrorTextW";

extern "C" {
using OpenCardReaderFunction = int32_t (*)(int32_t port, int32_t mode, int32_t baud);
using CloseCardReaderFunction = int32_t (*)();
// Fills the 344-byte person record and writes the photo to the zero-terminated path.
using GetPersonMsgFunction = int32_t (*)(uint8_t* record, const char16_t* photoPath);
// Writes a zero-terminated text of at most `size` units.
using GetErrorTextFunction = int32_t (*)(char16_t* buffer, int32_t size);
}

// What OpenCardReader is given: the library's reader on its port 0, mode 2, 115200 baud.
inline constexpr int32_t kOpenPort = 0;
inline constexpr int32_t kOpenMode = 2;
inline constexpr int32_t kOpenBaud = 115200;

inline constexpr int32_t kErrorTextUnits = 32;

}  // namespace zt::idcard
