// RP device and peripheral operations. Not built yet: each answers the base behaviour.
#include "reader/reader_rp.h"

namespace zt::reader {

int32_t ReaderRP::RFControl(uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::VoiceControl(uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::LcdDispInfo(uint8_t, uint8_t, const std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::LcdDispFixedInfo(uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::LcdClear(uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::LcdCtlBackLight(uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::GetHardwareVer(std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::GetRemark(std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::GetSerialNumber(std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SetBaud(uint32_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::KeyPadDownLoadMasterKeyAsc(uint8_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::KeyPadDownLoadMasterKey(uint8_t, const std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::KeyPadDownLoadWorkkeyAsc(uint8_t, uint8_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::KeyPadDownLoadWorkkey(uint8_t, uint8_t, const std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::KeyPadActiveKey(uint8_t, uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PassGetInputExt(uint8_t, uint8_t, uint8_t, std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PassGetInput(uint8_t, uint8_t, uint8_t, std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PassIn(uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PassGet(std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::PassCancel() { return ErrDeviceNotConnected; }
int32_t ReaderRP::GetCardStatus(uint8_t, int32_t&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Beep(uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::Led(uint8_t, uint8_t, uint8_t, uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::ReadConfig(uint32_t, uint32_t, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::WriteConfig(uint32_t, const Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::SetTransferMode(uint8_t) { return ErrDeviceNotConnected; }
int32_t ReaderRP::ReadMagCard(uint8_t, Bytes&, Bytes&, Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::DeviceCommand91() { return ErrDeviceNotConnected; }
int32_t ReaderRP::WriteSerialNumber(const std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::WriteRemark(const std::string&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::RfCommand4E() { return ErrDeviceNotConnected; }
int32_t ReaderRP::GetRandom(Bytes&) { return ErrDeviceNotConnected; }
int32_t ReaderRP::WriteDeviceInfo(std::string) { return ErrDeviceNotConnected; }
int32_t ReaderRP::DeviceQuery86(Bytes&) { return ErrDeviceNotConnected; }

}  // namespace zt::reader
