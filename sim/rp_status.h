// Status words an RP reader puts in its answer frames.
#pragma once

#include <cstdint>

namespace zt::sim::rpstatus {

// Success is the all-zero word; the --status option refuses it, so a forced status is always an
// error.
inline constexpr uint16_t kOk = 0x0000;
inline constexpr uint16_t kPortSetup = 0x0001;
inline constexpr uint16_t kNoCard = 0x0200;
// Also the answer to provisioning commands refused for arriving outside an envelope.
inline constexpr uint16_t kVerify = 0x0201;
inline constexpr uint16_t kNotAuthenticated = 0x0202;
inline constexpr uint16_t kValueOverflow = 0x0203;
inline constexpr uint16_t kRestore = 0x0204;
inline constexpr uint16_t kTransfer = 0x0205;
inline constexpr uint16_t kWrite = 0x0206;
inline constexpr uint16_t kIncrement = 0x0207;
inline constexpr uint16_t kDecrement = 0x0208;
inline constexpr uint16_t kValueOperation = 0x0209;
inline constexpr uint16_t kRead = 0x020A;
inline constexpr uint16_t kLoadKey = 0x020B;
inline constexpr uint16_t kAddressRange = 0x020C;
inline constexpr uint16_t kAnticollision = 0x020D;
inline constexpr uint16_t kSelect = 0x020E;
// From here the numbering runs on in hexadecimal, so 0x1009 is followed by 0x100A.
inline constexpr uint16_t kGeneric = 0x1001;  // maps to "reader unknown"
inline constexpr uint16_t kParameter = 0x1002;
inline constexpr uint16_t kNoResponse = 0x1003;
inline constexpr uint16_t kUnsupported = 0x1004;
inline constexpr uint16_t kTimeout = 0x1005;
inline constexpr uint16_t kPinCancelled = 0x1006;
inline constexpr uint16_t kPinTimeout = 0x1007;
inline constexpr uint16_t kNotInPinEntry = 0x1008;
inline constexpr uint16_t kPinIncomplete = 0x1009;
inline constexpr uint16_t kMissingKey = 0x100A;
inline constexpr uint16_t kMagData = 0x100B;
// The memory card words have a range of their own, apart from the 0x02xx card words: a failed read
// is 0x3002 here but 0x020A there.
inline constexpr uint16_t kMemoryCounterZero = 0x3000;
inline constexpr uint16_t kMemoryPassword = 0x3001;
inline constexpr uint16_t kMemoryRead = 0x3002;
inline constexpr uint16_t kMemoryWrite = 0x3003;
inline constexpr uint16_t kMemoryAddress = 0x3004;
inline constexpr uint16_t kConfigRange = 0x8002;
inline constexpr uint16_t kWriteConfig = 0x8003;
// These words sit in the upper half of the 16-bit range, so they must stay unsigned: held in an
// int16_t, 0xC001 would turn negative and no longer compare equal.
inline constexpr uint16_t kCpuApdu = 0xC001;
inline constexpr uint16_t kCpuReset = 0xC002;
inline constexpr uint16_t kCardNotPowered = 0xC003;
inline constexpr uint16_t kNoCardDetected = 0xC004;

}  // namespace zt::sim::rpstatus
