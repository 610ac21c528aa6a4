// Command codes of the RP device generation. Device functions have a high
// byte of 0; card functions 0xC0 (contact and memory cards, the contact seat
// ORed into the high byte) or 0xC1 (contactless).
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace zt::reader::command::rp {

// Device functions
inline constexpr uint32_t kGetHardwareVer = 0x01;
inline constexpr uint32_t kBeep = 0x02;
inline constexpr uint32_t kLed = 0x03;
inline constexpr uint32_t kRemark = 0x04;  // sub-function 0 reads, 1 writes
inline constexpr uint32_t kReadConfig = 0x05;
inline constexpr uint32_t kWriteConfig = 0x06;
inline constexpr uint32_t kRFControl = 0x07;
inline constexpr uint32_t kLcdDispFixedInfo = 0x08;
inline constexpr uint32_t kLcdClear = 0x09;
inline constexpr uint32_t kLcdCtlBackLight = 0x0A;
inline constexpr uint32_t kPassGetInput = 0x0B;
inline constexpr uint32_t kPassIn = 0x0C;
inline constexpr uint32_t kPassGet = 0x0D;
inline constexpr uint32_t kPassCancel = 0x0E;
inline constexpr uint32_t kReadMagCard = 0x0F;
inline constexpr uint32_t kGetCardStatus = 0x10;
inline constexpr uint32_t kLcdDispInfo = 0x11;
inline constexpr uint32_t kVoiceControl = 0x12;
inline constexpr uint32_t kGetSerialNumber = 0x50;
inline constexpr uint32_t kWriteSerialNumber = 0x51;
inline constexpr uint32_t kGetRandom = 0x63;  // also the challenge of the encrypted channel
inline constexpr uint32_t kEnvelope = 0x64;   // the encrypted channel's envelope
inline constexpr uint32_t kDeviceQuery86 = 0x86;
inline constexpr uint32_t kSetBaud = 0x90;
inline constexpr uint32_t kDeviceCommand91 = 0x91;
inline constexpr uint32_t kKeyPadActiveKey = 0x94;
inline constexpr uint32_t kKeyPadDownLoadMasterKey = 0x95;
inline constexpr uint32_t kKeyPadDownLoadWorkkey = 0x96;
inline constexpr uint32_t kReadDeviceInfo = 0x97;
inline constexpr uint32_t kWriteDeviceInfo = 0x98;

inline constexpr uint8_t kRemarkRead = 0;
inline constexpr uint8_t kRemarkWrite = 1;

// Writes of the remark, the serial number and the device information block
// go over the encrypted channel whatever the transfer mode.
inline bool alwaysEncrypted(uint32_t code, ByteView request) {
    if (code == kRemark) return !request.empty() && request[0] == kRemarkWrite;
    return code == kWriteSerialNumber || code == kWriteDeviceInfo;
}

// Contact CPU cards and SAMs: code + 0x100 * seat for seats 0 to 5; any
// higher seat is sent as seat 0.
inline constexpr uint32_t kSmartCardReset = 0xC030;
inline constexpr uint32_t kSmartCardCommand = 0xC031;
inline constexpr uint32_t kSmartCardPowerDown = 0xC032;
inline constexpr uint8_t kHighestSeat = 5;

constexpr uint32_t seatCode(uint32_t code, uint8_t seat) {
    return code + 0x100u * (seat > kHighestSeat ? 0u : seat);
}

// Memory cards
inline constexpr uint32_t kSelectMemoryCard = 0xC03F;
inline constexpr uint32_t kRead4442 = 0xC040;
inline constexpr uint32_t kWrite4442 = 0xC041;
inline constexpr uint32_t kPRead4442 = 0xC042;
inline constexpr uint32_t kPWrite4442 = 0xC043;
inline constexpr uint32_t kVerifyPassword4442 = 0xC045;
inline constexpr uint32_t kReadPassword4442 = 0xC046;
inline constexpr uint32_t kChangePassword4442 = 0xC047;
inline constexpr uint32_t kGetErrorCounter4442 = 0xC048;
inline constexpr uint32_t kRead4428 = 0xC050;
inline constexpr uint32_t kWrite4428 = 0xC051;
inline constexpr uint32_t kPReadData4428 = 0xC052;
inline constexpr uint32_t kPWrite4428 = 0xC053;
inline constexpr uint32_t kPWriteData4428 = 0xC054;
inline constexpr uint32_t kVerifyPassword4428 = 0xC055;
inline constexpr uint32_t kReadPassword4428 = 0xC056;
inline constexpr uint32_t kChangePassword4428 = 0xC057;
inline constexpr uint32_t kGetErrorCounter4428 = 0xC058;
inline constexpr uint32_t kRead24CXX = 0xC060;
inline constexpr uint32_t kWrite24CXX = 0xC061;

// Contactless cards
inline constexpr uint32_t kOpenCardExt = 0xC13A;
inline constexpr uint32_t kRequestTypeB = 0xC13B;
inline constexpr uint32_t kTypeBAttrib = 0xC13C;
inline constexpr uint32_t kHaltTypeB = 0xC13D;
inline constexpr uint32_t kOpenCard = 0xC140;
inline constexpr uint32_t kRequest = 0xC141;
inline constexpr uint32_t kAnticoll = 0xC142;
inline constexpr uint32_t kSelect = 0xC143;
inline constexpr uint32_t kRats = 0xC144;
inline constexpr uint32_t kHalt = 0xC145;
inline constexpr uint32_t kMifareRead = 0xC146;
inline constexpr uint32_t kMifareWrite = 0xC147;
inline constexpr uint32_t kMifareIncrement = 0xC148;
inline constexpr uint32_t kMifareDecrement = 0xC149;
inline constexpr uint32_t kMifareRestore = 0xC14A;
inline constexpr uint32_t kMifareTransfer = 0xC14B;
inline constexpr uint32_t kRfCommand4E = 0xC14E;
inline constexpr uint32_t kMifareAuthLoad = 0xC150;
inline constexpr uint32_t kMifareLoadKey = 0xC151;
inline constexpr uint32_t kMifareAuth = 0xC15F;

}  // namespace zt::reader::command::rp
