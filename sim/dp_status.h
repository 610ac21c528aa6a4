// Status bytes a simulated DP reader puts in its answer frames. Only a few
// numbers mean something fixed to the host (the PIN pad's 4, 8 and 9, and
// 0x82 for a PIN-pad entry the device does not offer); the others are this
// model's choice, all of them among the statuses the host reports as errors.
#pragma once

#include <cstdint>

namespace zt::sim::dpstatus {

inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kPinTimedOut = 0x04;
inline constexpr uint8_t kPinInputError = 0x08;
inline constexpr uint8_t kPinCancelled = 0x09;
inline constexpr uint8_t kUnsupported = 0x82;  // unknown command, or no PIN-pad entry
inline constexpr uint8_t kParameter = 0x83;    // wrong address byte or request length
inline constexpr uint8_t kNoCard = 0x86;
inline constexpr uint8_t kCardNotPowered = 0x87;
inline constexpr uint8_t kBlockFormat = 0x88;    // NAD, PCB, LEN or LRC of a block wrong
inline constexpr uint8_t kBlockSequence = 0x89;  // the block's send-sequence bit is not the expected one
inline constexpr uint8_t kCardError = 0x8A;      // the card gave no usable answer
inline constexpr uint8_t kMemoryPassword = 0x8B;
inline constexpr uint8_t kMemoryCounterZero = 0x8C;
inline constexpr uint8_t kMemoryAddress = 0x8D;
inline constexpr uint8_t kMemoryWrite = 0x8E;

}  // namespace zt::sim::dpstatus
