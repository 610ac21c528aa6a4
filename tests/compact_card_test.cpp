// The compact card functions against the RP device model: the ATR taken out
// of the reset record, UIDs as text without a zero byte, the argument checks
// made before the handle, and counts delivered through outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/rp_codes.h"
#include "cpu_card.h"
#include "mifare_classic_card.h"
#include "rp_status.h"
#include "support/legacy_sim_reader.h"
#include "ztReader.h"

namespace zt::test {
namespace {

namespace rp = reader::command::rp;

using CompactCard = LegacySimReader;

// Eleven bytes, and byte 1 differs from that length, so a count read from the wrong place in the
// record cannot pass for the right one.
const Bytes kElevenByteAtr = {0x3B, 0x09, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

TEST_F(CompactCard, ResetTakesTheAtrOutOfTheRecord) {
    auto card = std::make_shared<sim::CpuCard>(kElevenByteAtr);
    // The length byte comes after a two-byte field, so the ATR starts at byte 5 of the record: 3
    // fixed bytes plus 2 of the field.
    card->SetResetRecordPrefix(0x01, {0xAA, 0xBB});  // byte 1 is 2, byte 4 is 11
    device->InsertCpuCard(0, card);
    uint8_t atr[ZT_ATR_SIZE];
    // The fill makes a write past the eleven answered bytes visible in atr[11].
    std::memset(atr, kUntouched, sizeof atr);
    uint8_t length = 0;
    EXPECT_EQ(zt_cpu_reset(handle, 0, atr, &length), 0);
    ASSERT_EQ(length, 11);
    EXPECT_EQ(Bytes(atr, atr + 11), kElevenByteAtr);
    EXPECT_EQ(atr[11], kUntouched);

    const uint8_t apdu[] = {0x00, 0x84, 0x00, 0x00, 0x00};
    // The return value only says success; the two response bytes are counted in responseLength.
    card->SetDefaultResponse({0x90, 0x00});
    uint8_t response[ZT_RESPONSE_SIZE];
    int32_t responseLength = 0;
    EXPECT_EQ(zt_cpu_apdu(handle, 0, apdu, sizeof apdu, response, &responseLength), 0);
    EXPECT_EQ(responseLength, 2);
    EXPECT_EQ(zt_cpu_powerDown(handle, 0), 0);
    EXPECT_FALSE(card->IsPowered());
}

// A record made of the first byte, the reader's own field and the ATR.
Bytes resetRecord(Bytes field, uint8_t atrLength, std::size_t atrBytes) {
    // The size is taken before the insertion, so byte 1 holds the length of the field alone. The
    // claimed ATR length and the bytes really present are separate arguments, so a record can
    // promise more than it holds: resetRecord({0xAA}, 5, 2) is 00 01 AA 05 3B 3B.
    Bytes record = std::move(field);
    record.insert(record.begin(), {0x00, static_cast<uint8_t>(record.size())});
    record.push_back(atrLength);
    record.resize(record.size() + atrBytes, 0x3B);
    return record;
}

// The expected ATR length counts only for a result of zero; refused records are checked for
// untouched outputs instead.
struct RecordCase {
    const char* name;
    Bytes record;
    int32_t result;
    uint8_t atrLength;
};

class CompactResetRecord : public LegacySimReader, public ::testing::WithParamInterface<RecordCase> {};

// The first two cases sit on both sides of the limit: with no field the record is 3 + 197 = 200
// bytes and passes, while 3 + 198 = 201 is refused. The others claim bytes that are not there,
// such as a field of 9 with only two bytes behind it, or stop before the length byte.
INSTANTIATE_TEST_SUITE_P(
    Records, CompactResetRecord,
    ::testing::Values(RecordCase{"TwoHundredBytes", resetRecord({}, 197, 197), 0, 197},
                      RecordCase{"TwoHundredAndOne", resetRecord({}, 198, 198), ErrDataLength, 0},
                      RecordCase{"LongFieldPastTheEnd", {0x00, 0x09, 0xAA, 0xBB}, ErrDataLength, 0},
                      RecordCase{"AtrPastTheEnd", resetRecord({0xAA}, 5, 2), ErrDataLength, 0},
                      RecordCase{"OneByte", {0x00}, ErrDataLength, 0},
                      RecordCase{"Empty", {}, ErrDataLength, 0}),
    [](const auto& info) { return info.param.name; });

// What the device answers is taken apart within the answer, or refused.
TEST_P(CompactResetRecord, IsTakenApartWithinItsLength) {
    const RecordCase& c = GetParam();
    // The record stands in for the model's own answer to the reset of seat 0, so no card is
    // inserted here.
    device->ForceStatus(sim::rpstatus::kOk, rp::seatCode(rp::kSmartCardReset, 0), 1, c.record);
    uint8_t atr[ZT_ATR_SIZE + 1];
    std::memset(atr, kUntouched, sizeof atr);
    uint8_t length = kUntouched;
    EXPECT_EQ(zt_cpu_reset(handle, 0, atr, &length), c.result);
    // A refused record must leave both outputs as they were, so the whole record has to be judged
    // before the first byte is copied.
    if (c.result < 0) {
        EXPECT_EQ(length, kUntouched);
        EXPECT_EQ(atr[0], kUntouched);
    } else {
        EXPECT_EQ(length, c.atrLength);
        EXPECT_EQ(atr[c.atrLength], kUntouched);
    }
}

// ---- contactless cards -------------------------------------------------------

class CompactMifare : public LegacySimReader {
protected:
    // The base class is set up first because the card goes onto its device. The UID has four
    // bytes, hence eight characters in the texts below.
    void SetUp() override {
        LegacySimReader::SetUp();
        card = std::make_shared<sim::MifareClassicCard>(Bytes{0x12, 0xAB, 0xCD, 0xEF},
                                                        sim::MifareClassicCard::Size::Classic4K);
        card->SetAts({0x05, 0x78, 0x80, 0x70, 0x02});
        device->PlaceContactless(card);
    }
    std::shared_ptr<sim::MifareClassicCard> card;
};

TEST_F(CompactMifare, UidTextsHaveTwoCharactersAByteAndNoZeroByte) {
    char text[ZT_UID_HEX_TEXT_SIZE + 1];
    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(zt_mifare_openCard(handle, 0x52, nullptr), 0);  // a card answered; no text wanted
    EXPECT_EQ(zt_mifare_openCard(handle, 0x52, text), 0);
    EXPECT_EQ(std::string(text, 8), "12ABCDEF");
    // The ninth character keeps its fill: the caller gets no terminator and must take the length
    // from elsewhere.
    EXPECT_EQ(static_cast<uint8_t>(text[8]), kUntouched);

    uint16_t atqa = 0;
    // Anticollision needs a card that has answered a request, so the test stops here if that
    // fails.
    ASSERT_EQ(zt_mifare_requestCard(handle, 0x52, &atqa), 0);
    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(zt_mifare_anticoll(handle, text), 0);
    EXPECT_EQ(std::string(text, 8), "12ABCDEF");
    EXPECT_EQ(static_cast<uint8_t>(text[8]), kUntouched);
}

// Length is the number of UID bytes the device answers, not of characters.
struct UidCase {
    std::size_t length;
    int32_t result;
};

class CompactLongUid : public LegacySimReader, public ::testing::WithParamInterface<UidCase> {};

INSTANTIATE_TEST_SUITE_P(Lengths, CompactLongUid,
                         ::testing::Values(UidCase{20, 0}, UidCase{21, ErrDataLength}, UidCase{255, ErrDataLength}));

TEST_P(CompactLongUid, UidsOfMoreThanTwentyBytesAreRefused) {
    const UidCase c = GetParam();
    const Bytes uid(c.length, 0xA5);
    // Opening and anticollision turn a UID into text for the caller, so both must keep the same
    // limit of 20 bytes, which makes 40 characters.
    for (uint32_t code : {rp::kOpenCard, rp::kAnticoll}) {
        device->ForceStatus(sim::rpstatus::kOk, code, 1, uid);
        char text[ZT_UID_HEX_TEXT_SIZE + 1];
        std::memset(text, kUntouched, sizeof text);
        const int32_t result = code == rp::kOpenCard ? zt_mifare_openCard(handle, 0x52, text)
                                                     : zt_mifare_anticoll(handle, text);
        EXPECT_EQ(result, c.result) << std::hex << code;
        std::string expected;
        // For a refused UID the expected text stays empty, so the checks below then require
        // text[0] to hold its fill. For 20 bytes they compare 40 characters and look at text[40].
        if (c.result == 0)
            for (std::size_t i = 0; i < c.length; ++i) expected += "A5";
        EXPECT_EQ(std::string(text, expected.size()), expected);
        EXPECT_EQ(static_cast<uint8_t>(text[expected.size()]), kUntouched);
    }
}

TEST_F(CompactMifare, SelectDecodesTheTextAndWidensTheSak) {
    uint16_t atqa = 0;
    ASSERT_EQ(zt_mifare_requestCard(handle, 0x52, &atqa), 0);
    char uid[ZT_UID_HEX_TEXT_SIZE];
    ASSERT_EQ(zt_mifare_anticoll(handle, uid), 0);
    // Clears out the request and anticollision, so the log holds the select command alone.
    device->ClearLog();

    // With every byte preset, an implementation that stored just one byte would leave 0xEEEEEE in
    // the upper part and fail the comparison.
    uint32_t sak = 0xEEEEEEEE;
    // Lower-case digits are accepted as well; the bytes sent are the same as for 12ABCDEF.
    EXPECT_EQ(zt_mifare_select(handle, "12abcdef", &sak), 0);
    EXPECT_EQ(sak, uint32_t{card->Sak()});
    ASSERT_EQ(device->Log().size(), 1u);
    EXPECT_EQ(device->Log()[0].request, (Bytes{0x12, 0xAB, 0xCD, 0xEF}));
}

// The text is judged before the handle, and nothing reaches a reader.
TEST_F(CompactMifare, SelectTextsThatNameNoUidAreRefusedBeforeTheHandle) {
    struct TextCase {
        std::string text;
        int32_t result;
    };
    // Seven characters do not make whole bytes. Forty-two do, but they give 21 bytes, one more
    // than a UID may have, and so a different error.
    const TextCase cases[] = {{"12ABCDE", ErrParameter}, {std::string(42, 'A'), ErrDataLength}};
    for (const TextCase& c : cases) {
        // An open handle and one never opened must give the same error, which shows that the text
        // is checked first.
        for (uint64_t h : {handle, kNeverOpened}) {
            uint32_t sak = 0xEEEEEEEE;
            EXPECT_EQ(zt_mifare_select(h, c.text.c_str(), &sak), c.result) << c.text;
            EXPECT_EQ(sak, 0xEEEEEEEE);
        }
    }
    EXPECT_TRUE(sentCodes().empty());
}

TEST_F(CompactMifare, AuthenticationChecksTheSectorBeforeTheHandle) {
    uint8_t uid[ZT_UID_SIZE];
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);
    device->ClearLog();
    // A 4K card has sectors 0 to 39, so 40 is the first number out of range.
    EXPECT_EQ(zt_mifare_authentication(handle, 0, 40, "FFFFFFFFFFFF"), ErrSectorNumber);
    EXPECT_EQ(zt_mifare_authentication(kNeverOpened, 0, 40, "FFFFFFFFFFFF"), ErrSectorNumber);
    EXPECT_TRUE(sentCodes().empty());

    EXPECT_EQ(zt_mifare_authentication(handle, 0, 39, "FFFFFFFFFFFF"), 0);
    const Bytes written(16, 0x39);
    // Sector 39 starts at block 240: 32 sectors of 4 blocks make 128, and 7 of 16 blocks make 112.
    // It is a data block; the sector trailer is block 255.
    EXPECT_EQ(zt_mifare_write(handle, 240, written.data()), 0);
    uint8_t block[ZT_MIFARE_BLOCK_SIZE];
    EXPECT_EQ(zt_mifare_read(handle, 240, block), 0);  // not the 16 bytes read
    EXPECT_EQ(Bytes(block, block + 16), written);
}

TEST_F(CompactMifare, RatsAnswersItsCountAndCloseSwitchesTheField) {
    uint8_t uid[ZT_UID_SIZE];
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);
    uint8_t ats[ZT_ATS_SIZE];
    // Here the return value is the number of ATS bytes, unlike the compact calls that answer zero
    // and count through an output.
    EXPECT_EQ(zt_custom_rfRats(handle, 0xFF, ats), 5);
    EXPECT_EQ(Bytes(ats, ats + 5), card->Ats());
    EXPECT_EQ(zt_mifare_closeCard(handle), 0);
    EXPECT_EQ(device->Peripherals().rf, uint8_t{0x81});
}

TEST_F(CompactCard, CardStatusKeepsTheLowByte) {
    device->SetCardStatusByte(0x06);
    uint8_t status = kUntouched;
    EXPECT_EQ(zt_dev_getCardStatus(handle, 0xFF, &status), 0);
    EXPECT_EQ(status, 0x06);

    device->ForceStatus(sim::rpstatus::kGeneric, rp::kGetCardStatus);
    // The earlier call has written the output, so it is filled again to show that the failing call
    // leaves it alone.
    status = kUntouched;
    EXPECT_EQ(zt_dev_getCardStatus(handle, 0, &status), ErrReaderUnknown);
    EXPECT_EQ(status, kUntouched);
}

}  // namespace
}  // namespace zt::test
