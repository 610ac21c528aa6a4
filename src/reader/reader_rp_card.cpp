// RP card operations. Not built yet: each answers the base behaviour.
#include "reader/reader_rp.h"

namespace zt::reader {

int32_t ReaderRP::SmartCardReset(uint8_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SmartCardResetHexExt(uint8_t, std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SmartCardResetExt(uint8_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SmartCardCommandHex(uint8_t, const std::string&, std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SmartCardCommand(uint8_t, const Bytes&, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SmartCardCommandHexExt(uint8_t, const std::string&, std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SmartCardCommandExt(uint8_t, const Bytes&, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SmartCardPowerDown(uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::RequestTypeB(uint8_t, uint8_t, uint8_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::TypeBAttrib(const Bytes&, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::HaltTypeB() { return ErrDeviceNotConnected; }
int32_t ReaderRP::OpenCardExt(uint8_t, Bytes&, uint16_t&, uint8_t&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::OpenCard(uint8_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Halt() { return ErrDeviceNotConnected; }
int32_t ReaderRP::Request(uint8_t, uint16_t&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Anticoll(Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Select(const Bytes&, uint8_t&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Rats(Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareAuthHex(uint8_t, uint32_t, const std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareAuth(uint8_t, uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareRead(uint32_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareWrite(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareInitVal(uint32_t, int32_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareReadVal(uint32_t, int32_t&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareIncrement(uint32_t, int32_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareDecrement(uint32_t, int32_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareRestore(uint32_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareTransfer(uint32_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareLoadKeyHex(uint8_t, uint32_t, const std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareLoadKey(uint8_t, uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::MifareAuthLoad(uint8_t, uint32_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SelectMemoryCard(uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Read4442(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Write4442(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PRead4442(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PWrite4442(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::VerifyPassword4442(const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::ReadPassword4442(Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::ChangePassword4442(const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::GetErrorCounter4442(int32_t&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Read4428(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Write4428(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PReadData4428(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PWrite4428(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PWriteData4428(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::VerifyPassword4428(const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::ReadPassword4428(Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::ChangePassword4428(const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::GetErrorCounter4428(int32_t&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Read24CXX(uint32_t, uint32_t, Bytes&, uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Write24CXX(uint32_t, const Bytes&, uint8_t) { return ErrDeviceNotConnected; }

}  // namespace zt::reader
