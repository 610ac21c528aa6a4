// Reader of the older DP device generation: simpler frames, and the library
// itself drives the contact cards' block protocol and the contactless
// front-end chip through a tunnel.
#pragma once

#include "reader/reader.h"

namespace zt::reader {

class ReaderDP : public Reader {
public:
    ReaderDP(const std::string& port, const std::string& param);

    /*  1 */ int32_t Open() override;
    /*  2 */ int32_t Close() override;
    /* 10 */ int32_t GetHardwareVer(std::string& text) override;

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

    // What the last contactless activation found; emptied by each activation.
    Bytes cardUid;
    Bytes targetData;
};

}  // namespace zt::reader
