// A Reader that answers the card operations the driver uses from a script
// the test sets up, and counts the calls that reach it.
#pragma once

#include <map>
#include <string>

#include "reader/reader.h"

namespace zt::pcsc::testing {

// The card the reader plays in its contactless field. ScriptedReader looks at these values on each
// call, so a test may change them between calls; MifareWrite stores its data back into blocks.
struct FieldScript {
    int32_t activation = ResultOk;  // result of OpenCardExt
    Bytes uid = {0x11, 0x22, 0x33, 0x44};
    uint8_t sak = 0x08;
    Bytes ats;                      // delivered by Rats and the field's reset
    Bytes key = Bytes(6, 0xFF);     // what MifareAuth accepts
    int32_t wrongKey = ErrVerify;
    // A block missing here reads as 16 zero bytes, so a test lists just the blocks it cares about.
    std::map<uint32_t, Bytes> blocks;
    int32_t request = ResultOk;     // result of Request
};

class ScriptedReader : public reader::Reader {
public:
    explicit ScriptedReader(bool dp = false) : Reader("", ""), dp_(dp) {}

    bool IsReaderDP() const override { return dp_; }

    int32_t OpenCardExt(uint8_t mode, Bytes& uid, uint16_t& atqa, uint8_t& sak) override {
        count("OpenCardExt");
        lastMode = mode;
        // Activating a card drops an earlier authentication, and does so before the scripted
        // failure returns, so a failed activation leaves none either.
        authenticated = -1;
        if (field.activation < 0) return field.activation;
        uid = field.uid;
        atqa = 0x0004;
        sak = field.sak;
        // Success is the UID length, 4 for the default card, not ResultOk.
        return static_cast<int32_t>(uid.size());
    }
    int32_t Rats(Bytes& ats) override {
        count("Rats");
        ats = field.ats;
        return ResultOk;
    }
    int32_t Request(uint8_t, uint16_t& atqa) override {
        count("Request");
        atqa = 0x0004;
        return field.request;
    }
    int32_t Halt() override { return count("Halt"), ResultOk; }
    int32_t MifareAuth(uint8_t mode, uint32_t sector, const Bytes& key) override {
        count("MifareAuth");
        lastMode = mode;
        // The comma operator clears the authentication before the error is returned: one wrong key
        // also ends what an earlier right key had opened.
        if (key != field.key) return authenticated = -1, field.wrongKey;
        authenticated = static_cast<int32_t>(sector);
        return ResultOk;
    }
    int32_t MifareRead(uint32_t block, Bytes& data) override {
        count("MifareRead");
        // Some sector must be authenticated, but the block is not matched against it: after sector
        // 1, block 0 can be read as well.
        if (authenticated < 0) return ErrNotAuthenticated;
        // The count test comes first because operator[] would insert an empty entry for an unknown
        // block.
        data = field.blocks.count(block) ? field.blocks[block] : Bytes(16, 0x00);
        return static_cast<int32_t>(data.size());
    }
    int32_t MifareWrite(uint32_t block, const Bytes& data) override {
        count("MifareWrite");
        if (authenticated < 0) return ErrNotAuthenticated;
        field.blocks[block] = data;
        return ResultOk;
    }
    int32_t GetCardStatus(uint8_t seat, int32_t& status) override {
        count("GetCardStatus");
        status = seat == 0 ? contactStatus : fieldStatus;
        return statusResult;
    }
    int32_t SmartCardReset(uint8_t seat, Bytes& atr) override {
        count("SmartCardReset");
        lastSeat = seat;
        // On a DP reader seat 1 resets the card in the field: the ATS is delivered as the ATR, the
        // result is ResultOk and not a length, and resetResult is not consulted.
        if (dp_ && seat == 1) {
            atr = field.ats;
            return ResultOk;
        }
        if (resetResult < 0) return resetResult;
        atr = contactAtr;
        return static_cast<int32_t>(atr.size());
    }
    int32_t SmartCardCommand(uint8_t seat, const Bytes& apdu, Bytes& answer) override {
        count("SmartCardCommand");
        lastSeat = seat;
        // Recorded before the scripted failure returns, so a test can check what was sent even
        // when the command fails.
        lastApdu = apdu;
        if (commandResult < 0) return commandResult;
        answer = response;
        return static_cast<int32_t>(answer.size());
    }
    int32_t SmartCardPowerDown(uint8_t seat) override {
        count("SmartCardPowerDown");
        lastSeat = seat;
        return ResultOk;
    }
    // Open and Close are not counted, so AllCalls leaves them out.
    int32_t Open() override { return ResultOk; }
    int32_t Close() override { return ResultOk; }

    int Calls(const std::string& name) const {
        auto found = calls_.find(name);
        return found == calls_.end() ? 0 : found->second;
    }
    int AllCalls() const {
        int all = 0;
        for (const auto& entry : calls_) all += entry.second;
        return all;
    }

    FieldScript field;
    int32_t authenticated = -1;  // the sector, -1 none
    uint8_t lastMode = 0;
    uint8_t lastSeat = 0xEE;
    Bytes contactAtr = {0x3B, 0x02, 0x14, 0x50};
    int32_t resetResult = ResultOk;
    int32_t contactStatus = 1;
    int32_t fieldStatus = 0;
    int32_t statusResult = ResultOk;
    Bytes response = {0x90, 0x00};
    int32_t commandResult = ResultOk;
    Bytes lastApdu;

private:
    void count(const std::string& name) { ++calls_[name]; }

    bool dp_;
    std::map<std::string, int> calls_;
};

}  // namespace zt::pcsc::testing
