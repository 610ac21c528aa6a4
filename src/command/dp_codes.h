// Command codes, unit address bytes and device status codes of the DP device
// generation. Every request starts with the address byte of the unit it is
// meant for, followed by four bytes that the units read as zero or as a
// 16-bit address field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace zt::reader::command::dp {

// Reader commands (address byte kReaderUnit)
inline constexpr uint32_t kGetHardwareVer = 0xB0;
inline constexpr uint32_t kTurnOn = 0xB2;  // also the SAM power-on of a contact seat
inline constexpr uint32_t kBeep = 0xB4;    // also the PIN prompt
inline constexpr uint32_t kWriteSerialNumber = 0xB6;
inline constexpr uint32_t kGetSerialNumber = 0xB7;
inline constexpr uint32_t kCardStatus = 0xB9;
inline constexpr uint32_t kPinPadEntry = 0x40;
inline constexpr uint32_t kPinRead = 0xCC;
inline constexpr uint32_t kVoice = 0xDD;
inline constexpr uint32_t kLcdShow = 0xDE;
inline constexpr uint32_t kLcdClear = 0xDF;
inline constexpr uint32_t kTunnel = 0xF0;

// PIN pad settings (address byte kPinPadUnit)
inline constexpr uint32_t kPinSetup = 0x01;
inline constexpr uint32_t kPinKeyDownload = 0x03;
inline constexpr uint32_t kPinCiphering = 0x04;

// Contact seats (address byte kSeatUnit | device seat)
inline constexpr uint32_t kSeatReset = 0x20;
inline constexpr uint32_t kBlockExchange = 0x21;
inline constexpr uint32_t kSeatPowerDown = 0xB3;

// Memory cards (address byte of the module or the 24Cxx chip)
inline constexpr uint32_t kMemoryWrite = 0x60;
inline constexpr uint32_t kMemoryRead = 0x61;
inline constexpr uint32_t kWrite24CXX = 0x62;
inline constexpr uint32_t kVerifyPassword = 0x64;
inline constexpr uint32_t kReadPassword4442 = 0x65;
inline constexpr uint32_t kChangePassword4442 = 0x66;
inline constexpr uint32_t kErrorCounter = 0x67;
inline constexpr uint32_t kPWriteData4428 = 0x6D;
inline constexpr uint32_t kPReadData4428 = 0x6E;
inline constexpr uint32_t kPWrite4428 = 0x6F;
inline constexpr uint32_t kPRead4442 = 0x74;
inline constexpr uint32_t kPWrite4442 = 0x75;

// Unit address bytes
inline constexpr uint8_t kReaderUnit = 0x80;
inline constexpr uint8_t kPinPadUnit = 0x88;
inline constexpr uint8_t kSeatUnit = 0x20;
inline constexpr uint8_t kSle4442Unit = 0x79;
inline constexpr uint8_t kSle4428Unit = 0x77;

// Mifare Classic card commands, carried by the front-end's data exchange.
inline constexpr uint8_t kMifareAuthKeyA = 0x60;
inline constexpr uint8_t kMifareAuthKeyB = 0x61;
inline constexpr uint8_t kMifareRead = 0x30;
inline constexpr uint8_t kMifareWrite = 0xA0;
inline constexpr uint8_t kMifareDecrement = 0xC0;
inline constexpr uint8_t kMifareIncrement = 0xC1;
inline constexpr uint8_t kMifareRestore = 0xC2;
inline constexpr uint8_t kMifareTransfer = 0xB0;

// The address byte, four zero bytes, then `more`.
inline constexpr std::size_t kUnitHeadSize = 5;
inline Bytes unitRequest(uint8_t unit, ByteView more = {}) {
    Bytes request(kUnitHeadSize + more.size(), 0x00);
    request[0] = unit;
    std::copy(more.begin(), more.end(), request.begin() + kUnitHeadSize);
    return request;
}

// The request of the version query: the reader unit, its version text of up to 0x12 bytes.
inline Bytes versionRequest() { return unitRequest(kReaderUnit, Bytes{0x00, 0x12}); }

// Device statuses come back negated (status 0x86 as -134). ReaderDP answers
// some of the same numbers for conditions it finds itself.
inline constexpr int32_t kErrValueBlockUnread = -128;  // a value block could not be read
inline constexpr int32_t kErrPinPadFallback = -130;    // the PIN pad asks for the prompt command instead
inline constexpr int32_t kErrNoCardData = -134;        // no stored activation / no card
inline constexpr int32_t kErrBadCardData = -135;       // short record, key text, value out of range
inline constexpr int32_t kErrCardStatus137 = -137;     // the card-status byte still comes with it
inline constexpr int32_t kErrNoAts = -139;
inline constexpr int32_t kErrUnknownPrompt = -141;
inline constexpr int32_t kErrKeyOrBlockLength = -143;
inline constexpr int32_t kErrChipErrorFrame = -163;       // the front-end sent its error frame
inline constexpr int32_t kErrChipNotAcknowledged = -164;  // no or negative acknowledgement, bad check, wrong answer
inline constexpr int32_t kErrNotValueBlock = -165;
inline constexpr int32_t kErrChipMalformed = -167;  // answer too short or not framed

}  // namespace zt::reader::command::dp
