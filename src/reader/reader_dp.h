// Reader of the older DP device generation: simpler frames, and the library
// itself drives the contact cards' block protocol, the contactless
// front-end chip through a tunnel, and the LCD and voice during PIN entry.
#pragma once

#include "reader/reader.h"

namespace zt::reader {

class ReaderDP : public Reader {
public:
    ReaderDP(const std::string& port, const std::string& param);

    /*  1 */ int32_t Open() override;
    /*  2 */ int32_t Close() override;
    /*  5 */ int32_t VoiceControl(uint8_t voice) override;
    /*  6 */ int32_t LcdDispInfo(uint8_t row, uint8_t column, const std::string& text) override;
    /*  7 */ int32_t LcdDispFixedInfo(uint8_t row, uint8_t column, uint8_t prompt) override;
    /*  8 */ int32_t LcdClear(uint8_t) override;
    /* 10 */ int32_t GetHardwareVer(std::string& text) override;
    /* 12 */ int32_t GetSerialNumber(std::string& text) override;
    /* 19 */ int32_t PassGetInputExt(uint8_t timeout, uint8_t prompt, uint8_t length, std::string& text) override;
    /* 20 */ int32_t PassGetInput(uint8_t timeout, uint8_t, uint8_t length, std::string& text) override;
    /* 24 */ int32_t GetCardStatus(uint8_t seat, int32_t& state) override;
    /* 25 */ int32_t Beep(uint8_t, uint8_t, uint8_t time) override;
    /* 32 */ int32_t SmartCardReset(uint8_t seat, Bytes& atr) override;
    /* 33 */ int32_t SmartCardResetHexExt(uint8_t seat, std::string& atrHex) override;
    /* 35 */ int32_t SmartCardCommandHex(uint8_t seat, const std::string& apduHex, std::string& answerHex) override;
    /* 36 */ int32_t SmartCardCommand(uint8_t seat, const Bytes& apdu, Bytes& answer) override;
    /* 37 */ int32_t SmartCardCommandHexExt(uint8_t seat, const std::string& apduHex, std::string& answerHex) override;
    /* 38 */ int32_t SmartCardCommandExt(uint8_t seat, const Bytes& apdu, Bytes& answer) override;
    /* 39 */ int32_t SmartCardPowerDown(uint8_t seat) override;
    /* 43 */ int32_t OpenCardExt(uint8_t mode, Bytes& uid, uint16_t& atqa, uint8_t& sak) override;
    /* 44 */ int32_t OpenCard(uint8_t mode, Bytes& uid) override;
    /* 45 */ int32_t Halt() override;
    /* 46 */ int32_t Request(uint8_t mode, uint16_t& atqa) override;
    /* 47 */ int32_t Anticoll(Bytes& uid) override;
    /* 48 */ int32_t Select(const Bytes&, uint8_t& sak) override;
    /* 49 */ int32_t Rats(Bytes& ats) override;
    /* 50 */ int32_t MifareAuthHex(uint8_t mode, uint32_t sector, const std::string& keyHex) override;
    /* 51 */ int32_t MifareAuth(uint8_t mode, uint32_t sector, const Bytes& key) override;
    /* 52 */ int32_t MifareRead(uint32_t block, Bytes& data) override;
    /* 53 */ int32_t MifareWrite(uint32_t block, const Bytes& data) override;
    /* 54 */ int32_t MifareInitVal(uint32_t block, int32_t value) override;
    /* 55 */ int32_t MifareReadVal(uint32_t block, int32_t& value) override;
    /* 56 */ int32_t MifareIncrement(uint32_t block, int32_t amount) override;
    /* 57 */ int32_t MifareDecrement(uint32_t block, int32_t amount) override;
    /* 58 */ int32_t MifareRestore(uint32_t block) override;
    /* 59 */ int32_t MifareTransfer(uint32_t block) override;
    /* 64 */ int32_t Read4442(uint32_t address, uint32_t length, Bytes& data) override;
    /* 65 */ int32_t Write4442(uint32_t address, const Bytes& data) override;
    /* 66 */ int32_t PRead4442(uint32_t, uint32_t, Bytes& bits) override;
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

    // Operations these devices do not have; nothing is sent.
    /*  4 */ int32_t RFControl(uint8_t) override { return ErrCommandUnsupported; }
    /*  9 */ int32_t LcdCtlBackLight(uint8_t) override { return ErrCommandUnsupported; }
    /* 11 */ int32_t GetRemark(std::string&) override { return ErrCommandUnsupported; }
    /* 13 */ int32_t SetBaud(uint32_t) override { return ErrCommandUnsupported; }
    /* 14 */ int32_t KeyPadDownLoadMasterKeyAsc(uint8_t, const Bytes&) override { return ErrCommandUnsupported; }
    /* 15 */ int32_t KeyPadDownLoadMasterKey(uint8_t, const std::string&) override { return ErrCommandUnsupported; }
    /* 16 */ int32_t KeyPadDownLoadWorkkeyAsc(uint8_t, uint8_t, const Bytes&) override { return ErrCommandUnsupported; }
    /* 17 */ int32_t KeyPadDownLoadWorkkey(uint8_t, uint8_t, const std::string&) override { return ErrCommandUnsupported; }
    /* 18 */ int32_t KeyPadActiveKey(uint8_t, uint8_t) override { return ErrCommandUnsupported; }
    /* 21 */ int32_t PassIn(uint8_t, uint8_t, uint8_t) override { return ErrCommandUnsupported; }
    /* 22 */ int32_t PassGet(std::string&) override { return ErrCommandUnsupported; }
    /* 23 */ int32_t PassCancel() override { return ErrCommandUnsupported; }
    /* 26 */ int32_t Led(uint8_t, uint8_t, uint8_t, uint8_t) override { return ErrCommandUnsupported; }
    /* 27 */ int32_t ReadConfig(uint32_t, uint32_t, Bytes&) override { return ErrCommandUnsupported; }
    /* 28 */ int32_t WriteConfig(uint32_t, const Bytes&) override { return ErrCommandUnsupported; }
    /* 29 */ int32_t SetTransferMode(uint8_t) override { return ErrCommandUnsupported; }
    /* 30 */ int32_t ReadMagCard(uint8_t, Bytes&, Bytes&, Bytes&) override { return ErrCommandUnsupported; }
    /* 34 */ int32_t SmartCardResetExt(uint8_t, Bytes&) override { return ErrCommandUnsupported; }
    /* 40 */ int32_t RequestTypeB(uint8_t, uint8_t, uint8_t, Bytes&) override { return ErrCommandUnsupported; }
    /* 41 */ int32_t TypeBAttrib(const Bytes&, Bytes&) override { return ErrCommandUnsupported; }
    /* 42 */ int32_t HaltTypeB() override { return ErrCommandUnsupported; }
    /* 60 */ int32_t MifareLoadKeyHex(uint8_t, uint32_t, const std::string&) override { return ErrCommandUnsupported; }
    /* 61 */ int32_t MifareLoadKey(uint8_t, uint32_t, const Bytes&) override { return ErrCommandUnsupported; }
    /* 62 */ int32_t MifareAuthLoad(uint8_t, uint32_t) override { return ErrCommandUnsupported; }
    /* 63 */ int32_t SelectMemoryCard(uint8_t) override { return ErrCommandUnsupported; }

    bool IsReaderDP() const override { return true; }

    // Operations only the legacy exports call.
    int32_t LegacyTurnOn();
    // The device takes exactly 16 characters; any other length is
    // ErrDataLength and nothing is sent.
    int32_t LegacyWriteSerialNumber(const std::string& serial);
    // The card-status byte; a status the device did not deliver is never
    // reported as success.
    int32_t LegacyGetStatus(uint16_t& status);
    // PIN entry on the reader's own keys. With `useKey` 1 the 8 bytes of
    // `key` become the process-wide PIN key and the device ciphers the PIN
    // with it; ciphered answers are deciphered with the stored key.
    int32_t LegacyKeyboardInput(uint16_t length, uint8_t timeout, uint8_t useKey, ByteView key, std::string& text);
    int32_t LegacySamPowerOn(uint8_t number);
    // `block` goes to the seat as it stands (apart from the sequence bit);
    // the whole answer block comes back. An answer that is no whole block
    // is ErrFrameFormat.
    int32_t LegacyBlockExchange(uint8_t number, const Bytes& block, Bytes& answer);

    // What the last contactless activation found; emptied by each activation.
    // Read and written under the reader lock only.
    Bytes cardUid;
    Bytes targetData;

private:
    // Text at a 0-based row and column of the LCD.
    int32_t ShowText(uint8_t row, uint8_t column, const std::string& text);
    void ShowWelcome();
    // Card activation: fills targetData and cardUid, or leaves both empty.
    // The caller holds the reader lock until it has read what it needs.
    int32_t Activate(uint8_t mode);
    // Seat 1 of the contact operations: the contactless card.
    int32_t ContactlessReset(Bytes& ats);
    int32_t ContactlessCommand(const Bytes& apdu, Bytes& answer);
};

// The run-time test of the legacy exports: the ReaderDP that `reader` is, or
// null for a reader of the other generation.
inline ReaderDP* AsReaderDP(Reader& reader) {
    return reader.IsReaderDP() ? static_cast<ReaderDP*>(&reader) : nullptr;
}

}  // namespace zt::reader
