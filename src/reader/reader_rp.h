// Reader of the RP device generation: the device does the card protocol work;
// every operation is one or a few RP commands (plain or over the encrypted
// channel) sent through Transceive.
#pragma once

#include "reader/reader.h"

namespace zt::reader {

// Holds no fields of its own: lock, protocol and transport live in the ReaderImpl behind Impl(),
// so an override only builds a request, sends it and unpacks the answer. A negative result is an
// error code; success is the exchange's own result or, for many reads, a byte count, so callers
// test for below zero and not for equality with ResultOk. Hex variants decode their text and call
// the byte variants, which keeps the parameter checks in one place. The numbers before the methods
// skip 3 and 31. Open probes through ReadDeviceInfo, so a change to that method also changes how
// opening succeeds or fails.
class ReaderRP : public Reader {
public:
    // Installs the RP protocol at once but opens nothing. The protocol has to be in place before
    // the first exchange, because ReaderImpl::Transceive answers ErrProtocolUnsupported without
    // one, and the probe in Open is already such an exchange. Open also takes the family it
    // demands of a USB device from this protocol. An empty port text yields no transport:
    // construction still completes, and Open then answers ErrParameter. After CloseTransport the
    // same object stays usable, since the protocol is kept and the next exchange reopens the
    // transport.
    ReaderRP(const std::string& port, const std::string& param);

    /*  1 */ int32_t Open() override;
    /*  2 */ int32_t Close() override;
    /*  4 */ int32_t RFControl(uint8_t mode) override;
    /*  5 */ int32_t VoiceControl(uint8_t voice) override;
    /*  6 */ int32_t LcdDispInfo(uint8_t line, uint8_t column, const std::string& text) override;
    /*  7 */ int32_t LcdDispFixedInfo(uint8_t a, uint8_t b, uint8_t c) override;
    /*  8 */ int32_t LcdClear(uint8_t line) override;
    /*  9 */ int32_t LcdCtlBackLight(uint8_t on) override;
    /* 10 */ int32_t GetHardwareVer(std::string& text) override;
    /* 11 */ int32_t GetRemark(std::string& text) override;
    /* 12 */ int32_t GetSerialNumber(std::string& text) override;
    /* 13 */ int32_t SetBaud(uint32_t baud) override;
    /* 14 */ int32_t KeyPadDownLoadMasterKeyAsc(uint8_t index, const Bytes& key) override;
    /* 15 */ int32_t KeyPadDownLoadMasterKey(uint8_t index, const std::string& keyHex) override;
    /* 16 */ int32_t KeyPadDownLoadWorkkeyAsc(uint8_t masterIndex, uint8_t workIndex, const Bytes& key) override;
    /* 17 */ int32_t KeyPadDownLoadWorkkey(uint8_t masterIndex, uint8_t workIndex, const std::string& keyHex) override;
    /* 18 */ int32_t KeyPadActiveKey(uint8_t masterIndex, uint8_t workIndex) override;
    /* 19 */ int32_t PassGetInputExt(uint8_t a, uint8_t b, uint8_t c, std::string& text) override;
    /* 20 */ int32_t PassGetInput(uint8_t a, uint8_t b, uint8_t c, std::string& text) override;
    /* 21 */ int32_t PassIn(uint8_t a, uint8_t b, uint8_t c) override;
    /* 22 */ int32_t PassGet(std::string& text) override;
    /* 23 */ int32_t PassCancel() override;
    /* 24 */ int32_t GetCardStatus(uint8_t seat, int32_t& status) override;
    /* 25 */ int32_t Beep(uint8_t a, uint8_t b, uint8_t c) override;
    /* 26 */ int32_t Led(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
    /* 27 */ int32_t ReadConfig(uint32_t offset, uint32_t length, Bytes& data) override;
    /* 28 */ int32_t WriteConfig(uint32_t offset, const Bytes& data) override;
    /* 29 */ int32_t SetTransferMode(uint8_t mode) override;
    /* 30 */ int32_t ReadMagCard(uint8_t mode, Bytes& track1, Bytes& track2, Bytes& track3) override;
    /* 32 */ int32_t SmartCardReset(uint8_t seat, Bytes& atr) override;
    /* 33 */ int32_t SmartCardResetHexExt(uint8_t seat, std::string& atrHex) override;
    /* 34 */ int32_t SmartCardResetExt(uint8_t seat, Bytes& atr) override;
    /* 35 */ int32_t SmartCardCommandHex(uint8_t seat, const std::string& apduHex, std::string& answerHex) override;
    /* 36 */ int32_t SmartCardCommand(uint8_t seat, const Bytes& apdu, Bytes& answer) override;
    /* 37 */ int32_t SmartCardCommandHexExt(uint8_t seat, const std::string& apduHex, std::string& answerHex) override;
    /* 38 */ int32_t SmartCardCommandExt(uint8_t seat, const Bytes& apdu, Bytes& answer) override;
    /* 39 */ int32_t SmartCardPowerDown(uint8_t seat) override;
    /* 40 */ int32_t RequestTypeB(uint8_t a, uint8_t b, uint8_t c, Bytes& answer) override;
    /* 41 */ int32_t TypeBAttrib(const Bytes& request, Bytes& answer) override;
    /* 42 */ int32_t HaltTypeB() override;
    /* 43 */ int32_t OpenCardExt(uint8_t mode, Bytes& uid, uint16_t& tagType, uint8_t& sak) override;
    /* 44 */ int32_t OpenCard(uint8_t mode, Bytes& uid) override;
    /* 45 */ int32_t Halt() override;
    /* 46 */ int32_t Request(uint8_t mode, uint16_t& tagType) override;
    /* 47 */ int32_t Anticoll(Bytes& uid) override;
    /* 48 */ int32_t Select(const Bytes& uid, uint8_t& sak) override;
    /* 49 */ int32_t Rats(Bytes& ats) override;
    /* 50 */ int32_t MifareAuthHex(uint8_t mode, uint32_t sector, const std::string& keyHex) override;
    /* 51 */ int32_t MifareAuth(uint8_t mode, uint32_t sector, const Bytes& key) override;
    /* 52 */ int32_t MifareRead(uint32_t block, Bytes& data) override;
    /* 53 */ int32_t MifareWrite(uint32_t block, const Bytes& data) override;
    /* 54 */ int32_t MifareInitVal(uint32_t block, int32_t value) override;
    /* 55 */ int32_t MifareReadVal(uint32_t block, int32_t& value) override;
    /* 56 */ int32_t MifareIncrement(uint32_t block, int32_t value) override;
    /* 57 */ int32_t MifareDecrement(uint32_t block, int32_t value) override;
    /* 58 */ int32_t MifareRestore(uint32_t block) override;
    /* 59 */ int32_t MifareTransfer(uint32_t block) override;
    /* 60 */ int32_t MifareLoadKeyHex(uint8_t mode, uint32_t sector, const std::string& keyHex) override;
    /* 61 */ int32_t MifareLoadKey(uint8_t mode, uint32_t sector, const Bytes& key) override;
    /* 62 */ int32_t MifareAuthLoad(uint8_t mode, uint32_t sector) override;
    /* 63 */ int32_t SelectMemoryCard(uint8_t type) override;
    /* 64 */ int32_t Read4442(uint32_t address, uint32_t length, Bytes& data) override;
    /* 65 */ int32_t Write4442(uint32_t address, const Bytes& data) override;
    /* 66 */ int32_t PRead4442(uint32_t address, uint32_t length, Bytes& data) override;
    /* 67 */ int32_t PWrite4442(uint32_t address, const Bytes& data) override;
    /* 68 */ int32_t VerifyPassword4442(const Bytes& password) override;
    /* 69 */ int32_t ReadPassword4442(Bytes& password) override;
    /* 70 */ int32_t ChangePassword4442(const Bytes& password) override;
    /* 71 */ int32_t GetErrorCounter4442(int32_t& counter) override;
    /* 72 */ int32_t Read4428(uint32_t address, uint32_t length, Bytes& data) override;
    /* 73 */ int32_t Write4428(uint32_t address, const Bytes& data) override;
    /* 74 */ int32_t PReadData4428(uint32_t address, uint32_t length, Bytes& data) override;
    /* 75 */ int32_t PWrite4428(uint32_t address, const Bytes& data) override;
    /* 76 */ int32_t PWriteData4428(uint32_t address, const Bytes& data) override;
    /* 77 */ int32_t VerifyPassword4428(const Bytes& password) override;
    /* 78 */ int32_t ReadPassword4428(Bytes& password) override;
    /* 79 */ int32_t ChangePassword4428(const Bytes& password) override;
    /* 80 */ int32_t GetErrorCounter4428(int32_t& counter) override;
    /* 81 */ int32_t Read24CXX(uint32_t address, uint32_t length, Bytes& data, uint8_t chipType) override;
    /* 82 */ int32_t Write24CXX(uint32_t address, const Bytes& data, uint8_t chipType) override;
    /* 83 */ int32_t DeviceCommand91() override;
    /* 84 */ int32_t WriteSerialNumber(const std::string& serial) override;
    /* 85 */ int32_t WriteRemark(const std::string& remark) override;
    /* 86 */ int32_t RfCommand4E() override;
    /* 87 */ int32_t GetRandom(Bytes& random) override;
    /* 88 */ int32_t ReadDeviceInfo(Bytes& info) override;
    /* 89 */ int32_t WriteDeviceInfo(std::string info) override;
    /* 90 */ int32_t DeviceQuery86(Bytes& answer) override;
};

}  // namespace zt::reader
