// Result codes shared by every layer, from the transports up to the exports.
// Zero or a positive count is success; every negative value is an error.
#pragma once

#include <cstdint>

namespace zt {

// Gives success and each named failure a distinct int32_t value, so one return value can carry
// either a byte count or an error, as the hex helpers do. Test the sign before using a result as a
// length: converted to an unsigned size first, -12 would turn into a huge count. The values are
// compile-time constants without duplicates, so they can all be case labels of one switch.
inline constexpr int32_t ResultOk = 0;
inline constexpr int32_t ErrPortInit = -1;
inline constexpr int32_t ErrPortClose = -2;
inline constexpr int32_t ErrPortNotOpen = -3;
inline constexpr int32_t ErrDeviceNotConnected = -4;
inline constexpr int32_t ErrPortIo = -5;
inline constexpr int32_t ErrNoResponse = -6;
inline constexpr int32_t ErrPortSetup = -7;
// parseHexText returns this when the text is not empty but holds no full digit pair: "7" has one
// unpaired digit, so nothing is decoded.
inline constexpr int32_t ErrParameter = -8;
inline constexpr int32_t ErrCommMode = -9;
inline constexpr int32_t ErrBaudRate = -10;
inline constexpr int32_t ErrInvalidHandle = -11;
// Empty input gives this in appendHexText and parseHexText, whereas bytesToHex treats a count of 0
// as success and returns 0.
inline constexpr int32_t ErrDataLength = -12;
inline constexpr int32_t ErrCrypto = -13;
inline constexpr int32_t ErrPasswordType = -14;
inline constexpr int32_t ErrSlotNumber = -15;
inline constexpr int32_t ErrCardType = -16;
inline constexpr int32_t ErrRequestMode = -17;
inline constexpr int32_t ErrBlockNumber = -18;
inline constexpr int32_t ErrSectorNumber = -19;
inline constexpr int32_t ErrNotValueBlock = -20;
inline constexpr int32_t ErrAddressRange = -21;
inline constexpr int32_t ErrBufferOverflow = -22;
inline constexpr int32_t ErrCommandUnsupported = -23;
inline constexpr int32_t ErrCpuReset = -24;
inline constexpr int32_t ErrCpuApdu = -25;
inline constexpr int32_t ErrNoCardDetected = -26;
inline constexpr int32_t ErrCardNotPowered = -27;
inline constexpr int32_t ErrNoCard = -28;
inline constexpr int32_t ErrVerify = -29;
inline constexpr int32_t ErrNotAuthenticated = -30;
inline constexpr int32_t ErrValueOverflow = -31;
inline constexpr int32_t ErrRestore = -32;
inline constexpr int32_t ErrTransfer = -33;
inline constexpr int32_t ErrRead = -34;
inline constexpr int32_t ErrWrite = -35;
inline constexpr int32_t ErrIncrement = -36;
inline constexpr int32_t ErrDecrement = -37;
inline constexpr int32_t ErrLoadKey = -38;
inline constexpr int32_t ErrAnticollision = -39;
inline constexpr int32_t ErrSelect = -40;
inline constexpr int32_t ErrMemoryCounterZero = -41;
inline constexpr int32_t ErrMemoryPassword = -42;
inline constexpr int32_t ErrMemoryRead = -43;
inline constexpr int32_t ErrMemoryWrite = -44;
inline constexpr int32_t ErrMemoryAddress = -45;
inline constexpr int32_t ErrNotGb2312 = -46;
inline constexpr int32_t ErrHostNoGb2312 = -47;
inline constexpr int32_t ErrTextTooLong = -48;
inline constexpr int32_t ErrPinCancelled = -49;
inline constexpr int32_t ErrPinTimeout = -50;
inline constexpr int32_t ErrNotInPinEntry = -51;
inline constexpr int32_t ErrPinIncomplete = -52;
inline constexpr int32_t ErrWriteConfig = -53;
inline constexpr int32_t ErrReaderUnknown = -54;
inline constexpr int32_t ErrFrameFormat = -55;
inline constexpr int32_t ErrTimeout = -56;
inline constexpr int32_t ErrValueOperation = -57;
inline constexpr int32_t ErrMissingKey = -58;
inline constexpr int32_t ErrMagData = -59;
// Ends the unbroken run that starts at -1; a new code can take -61 without clashing.
inline constexpr int32_t ErrProtocolUnsupported = -60;
// Lies far outside the run from -1 to -60, so a range check or a table indexed by the negated code
// must handle it separately.
inline constexpr int32_t ErrAttributeNotFound = -4096;

}  // namespace zt
