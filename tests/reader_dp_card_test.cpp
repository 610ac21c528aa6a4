// DP card operations against a recording protocol: the contact block and
// its answer, seats and address bytes, the contactless activation and the
// record it stores, Mifare Classic through the front-end, and the memory
// cards with their address bytes and answer checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command/dp_codes.h"
#include "support/dp_reader_bench.h"

namespace zt::test {
namespace {

namespace dp = reader::command::dp;

// Fixture for the card tests. GoogleTest builds a new one for each test, so the scripted answers,
// the recorded requests and the reader's stored card record never carry over from one test to the
// next. Tests queue answers first, then call the reader, then compare what was sent, since an
// answer must be in place before the call that consumes it.
class DpCardTest : public ::testing::Test {
protected:
    // The front-end answers `answerBytes` to the command with `code`.
    void chipAnswers(uint8_t code, const Bytes& answerBytes) { bench.answer(chipAnswer(code, answerBytes)); }

    // The front-end commands sent so far, each unwrapped from its tunnel request.
    std::vector<Bytes> chipCommands() {
        // A request with another code than the tunnel is reported by the expectation but does not
        // stop the loop, so one stray exchange gives a failure and the remaining commands are
        // still collected.
        std::vector<Bytes> commands;
        for (const DpExchange& exchange : bench.sent()) {
            EXPECT_EQ(exchange.code, dp::kTunnel);
            const Bytes& r = exchange.request;
            // The unwrapping drops 11 leading bytes and 1 trailing byte. Twelve bytes is the
            // shortest request for which that range is valid, and it gives an empty command;
            // anything shorter would put the start iterator behind the end.
            if (r.size() < 12) continue;
            commands.emplace_back(r.begin() + 11, r.end() - 1);
        }
        return commands;
    }

    // An activation that stores the record `record` (ATQA, SAK, u, UID, ATS).
    void activate(const Bytes& record) {
        // The two leading 01 bytes precede the record in the list answer and are not part of what
        // the reader stores. An answer of a single 00 is taken as no card instead, as a later test
        // shows.
        chipAnswers(0x4A, Bytes{0x01, 0x01} + record);
        Bytes uid;
        // A fatal assertion in a helper returns from the helper only. If the activation fails, the
        // calling test goes on without a stored record and with the activation still among the
        // recorded requests.
        ASSERT_GE(dp.OpenCard(0, uid), 0);
        // Drops the activation's own exchange, so that a test which looks at the first command or
        // expects no traffic sees only what it caused itself.
        bench.forget();
    }

    // Has to be declared before `dp`: members are initialised in declaration order, and the
    // reference below is bound to the device this bench holds.
    DpBench bench;
    reader::ReaderDP& dp = *bench.device;
};

// Address byte of contact seat 0 followed by four zero bytes. Other seats change the first byte
// only, for example 0x22 for seat 3.
const Bytes kSeatHead = {0x20, 0x00, 0x00, 0x00, 0x00};
// ATQA 00 04, SAK 08, a 4-byte UID, no ATS.
const Bytes kMifareRecord = {0x00, 0x04, 0x08, 0x04, 0x11, 0x22, 0x33, 0x44};
// ATQA 03 44, SAK 20, a 7-byte UID, an ATS of 5 bytes.
const Bytes kCpuRecord = {0x03, 0x44, 0x20, 0x07, 1, 2, 3, 4, 5, 6, 7, 0x05, 0x78, 0x80, 0x70, 0x02};
// The same four bytes that follow the length 04 in kMifareRecord. Both constants must be changed
// together, because the tests expect this UID out of that record.
const Bytes kMifareUid = {0x11, 0x22, 0x33, 0x44};

// ---- contact seats ----

TEST_F(DpCardTest, ApduTravelsInABlockToTheSeat) {
    const Bytes apdu = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    // The APDU framed for the seat: two zero bytes, the length 07, the seven APDU bytes, and the
    // XOR of everything before. Here 07 ^ A4 ^ 02 ^ 3F = 9E, the zero bytes adding nothing.
    const Bytes block = {0x00, 0x00, 0x07, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x9E};
    bench.answer({0x00, 0x00, 0x02, 0x90, 0x00, 0x92});
    Bytes response;
    EXPECT_EQ(dp.SmartCardCommand(0, apdu, response), ResultOk);
    EXPECT_EQ(response, (Bytes{0x90, 0x00}));
    // This answer has 0x40 in its second byte where the first one had 0x00. The reader must still
    // deliver the two information bytes, so it may not insist on a zero there.
    bench.answer({0x00, 0x40, 0x02, 0x61, 0x10, 0x33});
    EXPECT_EQ(dp.SmartCardCommand(3, apdu, response), ResultOk);
    EXPECT_EQ(response, (Bytes{0x61, 0x10}));

    const auto sent = bench.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, dp::kBlockExchange);
    EXPECT_EQ(sent[0].request, kSeatHead + block);
    // Seat 3 changes the address byte to 0x22 and nothing else; the block after the head is byte
    // for byte the one sent to seat 0.
    EXPECT_EQ(sent[1].request, (Bytes{0x22, 0x00, 0x00, 0x00, 0x00} + block));
}

TEST_F(DpCardTest, MalformedAnswerBlocksLeaveTheResponseAlone) {
    struct Case {
        const char* what;
        Bytes block;
        int32_t result;
        Bytes response;
    };
    // Two of these cases succeed and differ in one point. An answer without any block leaves the
    // caller's buffer as it was, while a complete block with length 00 empties it. In the third
    // case the length 05 promises more than the three bytes that follow, so nothing is delivered.
    const std::vector<Case> cases = {
        {"no block", {}, ResultOk, {0xEE}},
        {"three bytes", {0x00, 0x00, 0x00}, ErrFrameFormat, {0xEE}},
        {"LEN beyond the block", {0x00, 0x00, 0x05, 0x90, 0x00, 0x92}, ErrFrameFormat, {0xEE}},
        {"empty information", {0x00, 0x00, 0x00, 0x00}, ResultOk, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench.answer(c.block);
        // A filler value that no scripted answer contains, so an untouched buffer can be told from
        // one that was cleared or written.
        Bytes response = {0xEE};
        EXPECT_EQ(dp.SmartCardCommand(0, {0x00, 0x84, 0x00, 0x00, 0x08}, response), c.result);
        EXPECT_EQ(response, c.response);
    }
}

TEST_F(DpCardTest, ApdusTooLongForOneLengthByteAreNotSent) {
    Bytes response;
    // The contact block states its length in one byte, so 256 cannot be expressed. The call has to
    // fail before sending rather than send a truncated length of 00.
    EXPECT_EQ(dp.SmartCardCommand(0, Bytes(256, 0x00), response), ErrDataLength);
    // The front-end frame holds 40 01 and at most 252 APDU bytes.
    EXPECT_EQ(dp.SmartCardCommand(1, Bytes(253, 0x00), response), ErrDataLength);
    EXPECT_TRUE(bench.sent().empty());

    // 255 is the largest length that fits and must pass, which pins the limit from the other side.
    // The length sits at index 7: five head bytes and the two zero bytes of the block come before
    // it.
    bench.answer({0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(dp.SmartCardCommand(0, Bytes(255, 0x00), response), ResultOk);
    EXPECT_EQ(bench.sent().at(0).request[7], 0xFF);
}

TEST_F(DpCardTest, SeatsMapOntoDeviceSeatsAndAddressBytes) {
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        uint32_t code;
        uint8_t address;
    };
    Bytes atr;
    // Seat 1 is absent because it is the contactless seat and takes another path. The contact
    // seats 0, 2 and 3 become 0x20, 0x21 and 0x22, whereas the SAM call counts without that gap:
    // its number 1 already means 0x21, the address that the other calls reach as seat 2.
    const std::vector<Case> cases = {
        {"reset seat 0", [&] { return dp.SmartCardReset(0, atr); }, dp::kSeatReset, 0x20},
        {"reset seat 2", [&] { return dp.SmartCardReset(2, atr); }, dp::kSeatReset, 0x21},
        {"power-down seat 3", [&] { return dp.SmartCardPowerDown(3); }, dp::kSeatPowerDown, 0x22},
        {"SAM power-on 1", [&] { return dp.LegacySamPowerOn(1); }, dp::kTurnOn, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench.forget();
        // One answer serves all the calls. Only the resets hand it to the caller; for the
        // power-down and the SAM power-on it is enough that the exchange succeeds.
        bench.answer({0x3B, 0x00});
        EXPECT_EQ(c.call(), ResultOk);
        const auto sent = bench.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, c.code);
        EXPECT_EQ(sent[0].request, (Bytes{c.address, 0x00, 0x00, 0x00, 0x00}));
    }
    EXPECT_EQ(atr, (Bytes{0x3B, 0x00}));
}

// Unlike SmartCardCommand, this call takes a block that the caller has already framed (01 ^ 55 =
// 54) and returns the answer with its header and check byte still on. Its seat number is counted
// like that of the SAM power-on, so 2 gives 0x22 here, while SmartCardCommand needs 3 for the same
// address.
TEST_F(DpCardTest, LegacyBlockExchangeDeliversTheWholeBlock) {
    const Bytes block = {0x00, 0x00, 0x01, 0x55, 0x54};
    bench.answer({0x00, 0x00, 0x02, 0x90, 0x00, 0x92});
    Bytes answer;
    EXPECT_EQ(dp.LegacyBlockExchange(2, block, answer), ResultOk);
    EXPECT_EQ(answer, (Bytes{0x00, 0x00, 0x02, 0x90, 0x00, 0x92}));
    EXPECT_EQ(bench.sent().at(0).request, (Bytes{0x22, 0x00, 0x00, 0x00, 0x00} + block));
}

TEST_F(DpCardTest, HexApduTakesOnlyTheDigitPairs) {
    bench.answer({0x00, 0x00, 0x02, 0x6A, 0x82, 0xE8});
    std::string text = "> ";
    // The result is the number of characters added, 4 for the two answer bytes, and the text is
    // appended, so the "> " already in the string stays. The spaces between the digit pairs are
    // skipped before the APDU is framed.
    EXPECT_EQ(dp.SmartCardCommandHex(0, "00 84 00 00 08", text), 4);
    EXPECT_EQ(text, "> 6A82");
    EXPECT_EQ(bench.sent().at(0).request, (kSeatHead + Bytes{0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89}));

    bench.forget();
    // An empty text and a text without hex digits fail with different codes: the first has no
    // length to send, the second has characters but yields no byte. Callers can tell the two
    // apart.
    EXPECT_EQ(dp.SmartCardCommandHex(0, "", text), ErrDataLength);
    EXPECT_EQ(dp.SmartCardCommandHex(0, "xyz", text), ErrParameter);
    std::string atr;
    EXPECT_EQ(dp.SmartCardResetHexExt(0, atr), ErrCommandUnsupported);
    EXPECT_TRUE(bench.sent().empty());
}

// ---- contactless ----

TEST_F(DpCardTest, ActivationStoresTheRecordTheOtherStepsRead) {
    // The script order follows the sending order. Mode 1 sends command 0x32 before the list
    // command 0x4A, so its answer has to be queued first.
    chipAnswers(0x32, {});
    chipAnswers(0x4A, Bytes{0x01, 0x01} + kMifareRecord);
    Bytes uid;
    uint16_t atqa = 0;
    uint8_t sak = 0;
    // A successful open returns the UID length, 4 for this card, and not ResultOk. Callers must
    // therefore test for a negative result.
    EXPECT_EQ(dp.OpenCardExt(1, uid, atqa, sak), 4);
    EXPECT_EQ(uid, kMifareUid);
    // The ATQA is read with its first byte as the high one: 00 04 gives 0x0004, and 03 44 further
    // down gives 0x0344.
    EXPECT_EQ(atqa, 0x0004);
    EXPECT_EQ(sak, 0x08);
    EXPECT_EQ(chipCommands(), (std::vector<Bytes>{{0x32, 0x01, 0x00}, {0x4A, 0x01, 0x00}}));
    // The whole record is kept, from the ATQA to the end, without the two bytes in front of it.
    // The steps below take their results from this copy.
    EXPECT_EQ(dp.targetData, kMifareRecord);
    EXPECT_EQ(dp.cardUid, kMifareUid);

    // Read from the stored record, without an exchange.
    bench.forget();
    Bytes stored;
    EXPECT_EQ(dp.Anticoll(stored), ResultOk);
    EXPECT_EQ(stored, kMifareUid);
    // Cleared so that the 0x08 checked next can only have come from Select and not from the open
    // above.
    sak = 0;
    EXPECT_EQ(dp.Select({}, sak), ResultOk);
    EXPECT_EQ(sak, 0x08);
    Bytes ats = {0xEE};
    // The record ends right after the UID, so there is no ATS to deliver. That is an error of its
    // own, and the output keeps its old content.
    EXPECT_EQ(dp.Rats(ats), dp::kErrNoAts);
    EXPECT_EQ(ats, Bytes{0xEE});
    EXPECT_TRUE(bench.sent().empty());

    // Any other mode lists the target at once.
    chipAnswers(0x4A, Bytes{0x01, 0x01} + kCpuRecord);
    EXPECT_EQ(dp.Request(0, atqa), ResultOk);
    EXPECT_EQ(atqa, 0x0344);
    EXPECT_EQ(chipCommands(), (std::vector<Bytes>{{0x4A, 0x01, 0x00}}));
    // The second activation replaced the stored record, so the same call that failed before now
    // succeeds. The delivered ATS includes its length byte: 05 counts itself and the four bytes
    // after it.
    EXPECT_EQ(dp.Rats(ats), ResultOk);
    EXPECT_EQ(ats, (Bytes{0x05, 0x78, 0x80, 0x70, 0x02}));
}

TEST_F(DpCardTest, ActivationAnswersThatDoNotHoldTheirRecordStoreNothing) {
    struct Case {
        const char* what;
        Bytes answer;
        int32_t result;
    };
    // Each malformed answer stops at a different field. The record may end before the UID length,
    // it may announce 7 UID bytes and hold 3, or it may hold an ATS length of 05, which counts
    // itself, with only one further byte instead of four.
    const std::vector<Case> cases = {
        {"no target", {0x00}, ErrNoCardDetected},
        {"nothing", {}, ErrFrameFormat},
        {"no UID length", {0x01, 0x01, 0x00, 0x04, 0x08}, ErrFrameFormat},
        {"UID shorter than announced", {0x01, 0x01, 0x00, 0x04, 0x08, 0x07, 1, 2, 3}, ErrFrameFormat},
        {"ATS shorter than announced", Bytes{0x01, 0x01} + kMifareRecord + Bytes{0x05, 0x78}, ErrFrameFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round starts from a good activation. Without it the empty checks at the end would
        // pass trivially; with it they prove that a failed activation also discards the previous
        // card's record, so later steps cannot use a card that is gone.
        activate(kMifareRecord);
        chipAnswers(0x4A, c.answer);
        Bytes uid = {0xEE};
        EXPECT_EQ(dp.OpenCard(0, uid), c.result);
        EXPECT_EQ(uid, Bytes{0xEE});
        EXPECT_TRUE(dp.targetData.empty());
        EXPECT_TRUE(dp.cardUid.empty());
    }

    // A list answer that came with an unlisted status filled nothing.
    bench.answer(chipAnswer(0x4A, Bytes{0x01, 0x01} + kMifareRecord), 4);
    uint16_t atqa = 0xEEEE;
    EXPECT_EQ(dp.Request(0, atqa), ErrReaderUnknown);
    EXPECT_EQ(atqa, 0xEEEE);
    EXPECT_TRUE(dp.targetData.empty());
}

TEST_F(DpCardTest, StoredRecordStepsNeedAnActivation) {
    Bytes bytes;
    uint8_t sak = 0;
    EXPECT_EQ(dp.Anticoll(bytes), dp::kErrNoCardData);
    EXPECT_EQ(dp.Select({}, sak), dp::kErrNoCardData);
    EXPECT_EQ(dp.Rats(bytes), dp::kErrNoCardData);
    // The key has the right length on purpose. What is missing is the UID from a stored record,
    // which the authentication command must carry.
    EXPECT_EQ(dp.MifareAuth(0, 1, Bytes(6, 0xFF)), dp::kErrNoCardData);
    // Written directly into the reader to get a record that exists but stops after the ATQA. It
    // has no SAK to read, and the error differs from that for an empty record.
    dp.targetData = {0x00, 0x04};
    EXPECT_EQ(dp.Select({}, sak), dp::kErrBadCardData);
    EXPECT_TRUE(bench.sent().empty());
}

// Resetting seat 1 is a sequence of three front-end commands, 12, 32 and 4A, and the ATS takes the
// place of the contact ATR in the output. A card that activates but has no ATS therefore fails
// this call.
TEST_F(DpCardTest, ContactlessResetDeliversTheAts) {
    chipAnswers(0x12, {});
    chipAnswers(0x32, {});
    chipAnswers(0x4A, Bytes{0x01, 0x01} + kCpuRecord);
    Bytes atr;
    EXPECT_EQ(dp.SmartCardReset(1, atr), ResultOk);
    EXPECT_EQ(atr, (Bytes{0x05, 0x78, 0x80, 0x70, 0x02}));
    EXPECT_EQ(chipCommands(), (std::vector<Bytes>{{0x12, 0x14}, {0x32, 0x01, 0x00}, {0x4A, 0x01, 0x00}}));

    chipAnswers(0x12, {});
    chipAnswers(0x32, {});
    chipAnswers(0x4A, Bytes{0x01, 0x01} + kMifareRecord);
    EXPECT_EQ(dp.SmartCardReset(1, atr), dp::kErrNoAts);
    std::string hex = "-";
    EXPECT_EQ(dp.SmartCardResetHex(1, hex), ErrTimeout);  // nothing more scripted: silence
    EXPECT_EQ(hex, "-");
}

TEST_F(DpCardTest, ContactlessApdusGoThroughTheDataExchange) {
    const Bytes apdu = {0x00, 0xB0, 0x00, 0x00, 0x02};
    // The front-end puts a status byte before the card's data. 00 means success and is removed, so
    // the caller gets AB CD 90 00.
    chipAnswers(0x40, {0x00, 0xAB, 0xCD, 0x90, 0x00});
    Bytes response;
    EXPECT_EQ(dp.SmartCardCommand(1, apdu, response), ResultOk);
    EXPECT_EQ(response, (Bytes{0xAB, 0xCD, 0x90, 0x00}));
    // On the contactless seat the APDU follows 40 01 directly, without the length and check byte
    // of the contact block.
    EXPECT_EQ(chipCommands().at(0), (Bytes{0x40, 0x01} + apdu));

    struct Case {
        const char* what;
        Bytes answer;
        int32_t result;
    };
    // A non-zero status comes back negated, 01 as -1, which keeps it apart from success. An answer
    // without even the status byte has nothing to negate and gets its own code.
    const std::vector<Case> cases = {
        {"front-end status", {0x01}, -1},
        {"no status byte", {}, dp::kErrChipMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chipAnswers(0x40, c.answer);
        response = {0xEE};
        EXPECT_EQ(dp.SmartCardCommand(1, apdu, response), c.result);
        EXPECT_EQ(response, Bytes{0xEE});
    }

    bench.forget();
    chipAnswers(0x52, {0x27});
    EXPECT_EQ(dp.SmartCardPowerDown(1), ResultOk);  // the release's status is not looked at
    // Halt and the power-down of seat 1 come down to the same release command, 52 01, as the
    // comparison of both requests shows.
    chipAnswers(0x52, {0x00});
    EXPECT_EQ(dp.Halt(), ResultOk);
    EXPECT_EQ(chipCommands(), (std::vector<Bytes>{{0x52, 0x01}, {0x52, 0x01}}));
}

// ---- Mifare Classic ----

TEST_F(DpCardTest, AuthenticationPicksTheKeyAndTheSectorBlock) {
    activate(kMifareRecord);
    const Bytes key = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    struct Case {
        uint8_t mode;
        uint32_t sector;
        uint8_t command;
        uint8_t block;
    };
    // Modes 2 and 4 choose command 0x61 (key B), modes 0, 1 and 255 choose 0x60 (key A). Sectors
    // below 32 have 4 blocks, so sector 31 starts at 31 * 4 = 124. From sector 32 on they have 16,
    // so sector 35 starts at 128 + 3 * 16 = 176 and sector 39 at 128 + 7 * 16 = 240.
    const std::vector<Case> cases = {
        {0, 1, 0x60, 4},   {4, 35, 0x61, 176},  {0, 40, 0x60, 0xED},
        {1, 0, 0x60, 0},   {255, 31, 0x60, 124}, {2, 39, 0x61, 240},
    };
    for (const Case& c : cases) {
        // The mode is widened to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " sector " << c.sector);
        bench.forget();
        chipAnswers(0x40, {0x00});
        EXPECT_EQ(dp.MifareAuth(c.mode, c.sector, key), ResultOk);
        // Besides the command and block, the request carries the six key bytes and then the UID.
        // The UID is no argument of the call; it comes from the activation at the start of the
        // test.
        EXPECT_EQ(chipCommands().at(0), (Bytes{0x40, 0x01, c.command, c.block} + key + kMifareUid));
    }

    bench.forget();
    chipAnswers(0x40, {0x00});
    EXPECT_EQ(dp.MifareAuthHex(0, 1, "a0a1a2a3a4a5"), ResultOk);
    EXPECT_EQ(chipCommands().at(0), (Bytes{0x40, 0x01, 0x60, 0x04} + key + kMifareUid));
    chipAnswers(0x40, {0x14});
    EXPECT_EQ(dp.MifareAuth(0, 1, key), -0x14);
}

TEST_F(DpCardTest, MifareArgumentsThatCannotBeSentAreRefused) {
    // With a record stored, a missing card cannot be the reason for the refusals below, which
    // leaves the arguments as the cause.
    activate(kMifareRecord);
    int32_t value = 0;
    Bytes data;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t result;
    };
    // The key text is first checked for 12 characters and only then for its digits. That is why 11
    // valid digits give another error than "FF-FF-FF-FF-", which is 12 characters long but holds
    // four bytes instead of six. Block 256 is refused throughout because the block number travels
    // in one byte and would wrap to 0.
    const std::vector<Case> cases = {
        {"5-byte key", [&] { return dp.MifareAuth(0, 1, Bytes(5, 0xFF)); }, dp::kErrKeyOrBlockLength},
        {"11-character key text", [&] { return dp.MifareAuthHex(0, 1, "FFFFFFFFFFF"); }, dp::kErrBadCardData},
        {"no digits in the key text", [&] { return dp.MifareAuthHex(0, 1, "zzzzzzzzzzzz"); }, ErrParameter},
        {"key text short of six bytes", [&] { return dp.MifareAuthHex(0, 1, "FF-FF-FF-FF-"); }, ErrParameter},
        {"15-byte block", [&] { return dp.MifareWrite(4, Bytes(15, 0x00)); }, dp::kErrKeyOrBlockLength},
        {"read block 256", [&] { return dp.MifareRead(256, data); }, ErrBlockNumber},
        {"write block 256", [&] { return dp.MifareWrite(256, Bytes(16, 0x00)); }, ErrBlockNumber},
        {"value block 256", [&] { return dp.MifareInitVal(256, 1); }, ErrBlockNumber},
        {"read value block 256", [&] { return dp.MifareReadVal(256, value); }, ErrBlockNumber},
        {"increment block 256", [&] { return dp.MifareIncrement(256, 1); }, ErrBlockNumber},
        {"decrement block 256", [&] { return dp.MifareDecrement(256, 1); }, ErrBlockNumber},
        {"restore block 256", [&] { return dp.MifareRestore(256); }, ErrBlockNumber},
        {"transfer block 256", [&] { return dp.MifareTransfer(256); }, ErrBlockNumber},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_TRUE(bench.sent().empty());
}

// A Mifare value block for 1000 = 0x3E8 at block 4: the value with its low byte first, its
// complement, the value again, then the address 04 and its complement FB, both twice.
const Bytes kValue1000At4 = {0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF,
                             0xE8, 0x03, 0x00, 0x00, 0x04, 0xFB, 0x04, 0xFB};

TEST_F(DpCardTest, ValueBlocksAreWrittenAndChecked) {
    chipAnswers(0x40, {0x00});
    EXPECT_EQ(dp.MifareInitVal(4, 1000), ResultOk);
    EXPECT_EQ(chipCommands().at(0), (Bytes{0x40, 0x01, 0xA0, 0x04} + kValue1000At4));

    struct Case {
        const char* what;
        uint32_t block;
        Bytes answer;
        int32_t result;
    };
    // The same 16 bytes are valid at block 4 and refused at block 5, because the address stored
    // inside must match the block being read. A failed read gets a value-block code here and not
    // the negated status 04 that other calls would return.
    const std::vector<Case> cases = {
        {"value block", 4, Bytes{0x00} + kValue1000At4, ResultOk},
        {"address of another block", 5, Bytes{0x00} + kValue1000At4, dp::kErrNotValueBlock},
        {"short block", 4, Bytes{0x00} + Bytes(kValue1000At4.begin(), kValue1000At4.end() - 1), dp::kErrNotValueBlock},
        {"unreadable", 4, {0x04}, dp::kErrValueBlockUnread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chipAnswers(0x40, c.answer);
        // Preset to -1 so that the check below can tell an output that was left alone from one
        // that was set.
        int32_t value = -1;
        EXPECT_EQ(dp.MifareReadVal(c.block, value), c.result);
        EXPECT_EQ(value, c.result == ResultOk ? 1000 : -1);
    }
}

TEST_F(DpCardTest, IncrementAndDecrementStayInsideTheRange) {
    // The value -16, 0xFFFFFFF0 as unsigned.
    const Bytes minus16 = {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00,
                           0xF0, 0xFF, 0xFF, 0xFF, 0x04, 0xFB, 0x04, 0xFB};
    chipAnswers(0x40, minus16);
    // The sum is judged as unsigned: 0xFFFFFFF0 + 15 = 0xFFFFFFFF is refused, while adding 14 in
    // the next part gives 0xFFFFFFFE and is accepted. The lower limit is inclusive, since 1000 -
    // 1000 = 0 passes and 1000 - 1001 does not.
    EXPECT_EQ(dp.MifareIncrement(4, 15), dp::kErrBadCardData);
    chipAnswers(0x40, Bytes{0x00} + kValue1000At4);
    EXPECT_EQ(dp.MifareDecrement(4, 1001), dp::kErrBadCardData);
    // Only the two reads went out. The range is checked against the value on the card before any
    // change is requested.
    EXPECT_EQ(chipCommands(), (std::vector<Bytes>{{0x40, 0x01, 0x30, 0x04}, {0x40, 0x01, 0x30, 0x04}}));

    bench.forget();
    // A change takes three exchanges in a fixed order: read the value, apply the change, transfer
    // the result to the block. Each needs its answer in the script.
    chipAnswers(0x40, minus16);
    chipAnswers(0x40, {0x00});
    chipAnswers(0x40, {0x00});
    EXPECT_EQ(dp.MifareIncrement(4, 14), ResultOk);
    chipAnswers(0x40, Bytes{0x00} + kValue1000At4);
    chipAnswers(0x40, {0x00});
    chipAnswers(0x40, {0x00});
    EXPECT_EQ(dp.MifareDecrement(4, 1000), ResultOk);
    // The amounts are four bytes with the low byte first, so 14 becomes 0E 00 00 00 and 1000
    // becomes E8 03 00 00. C1 increments, C0 decrements, and B0 writes the result back to the same
    // block.
    const std::vector<Bytes> expected = {
        {0x40, 0x01, 0x30, 0x04}, {0x40, 0x01, 0xC1, 0x04, 0x0E, 0x00, 0x00, 0x00}, {0x40, 0x01, 0xB0, 0x04},
        {0x40, 0x01, 0x30, 0x04}, {0x40, 0x01, 0xC0, 0x04, 0xE8, 0x03, 0x00, 0x00}, {0x40, 0x01, 0xB0, 0x04},
    };
    EXPECT_EQ(chipCommands(), expected);

    // A refused change is not transferred.
    bench.forget();
    chipAnswers(0x40, Bytes{0x00} + kValue1000At4);
    chipAnswers(0x40, {0x0A});
    EXPECT_EQ(dp.MifareDecrement(4, 1), -0x0A);
    EXPECT_EQ(chipCommands().size(), 2u);
}

TEST_F(DpCardTest, MifareReadDeliversTheBytesAfterTheStatus) {
    chipAnswers(0x40, Bytes{0x00} + kValue1000At4);
    Bytes data;
    EXPECT_EQ(dp.MifareRead(4, data), ResultOk);
    EXPECT_EQ(data, kValue1000At4);

    data = {0xEE};
    // The data is the same as in the successful read above; the unlisted status alone must keep it
    // from the caller.
    bench.answer(chipAnswer(0x40, Bytes{0x00} + kValue1000At4), 4);
    EXPECT_EQ(dp.MifareRead(4, data), ErrReaderUnknown);
    chipAnswers(0x40, {});
    EXPECT_EQ(dp.MifareRead(4, data), dp::kErrChipMalformed);
    EXPECT_EQ(data, Bytes{0xEE});
}

// ---- memory cards ----

TEST_F(DpCardTest, MemoryCardRequestsNameTheirModule) {
    Bytes data;
    int32_t counter = 0;
    const Bytes pw = {0x11, 0x22, 0x33};
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        uint32_t code;
        Bytes request;
    };
    // After the module byte come two zeros and the address, high byte first. Reads add a two-byte
    // length, writes add the data, and the 4428 write with protection carries both. The 4428
    // password has no storage command of its own here: it is read and changed as the two bytes at
    // 0x03FE. For the 24C cards the chip number selects the module byte, and chip 9 gives 0x00.
    const std::vector<Case> cases = {
        {"4442 read", [&] { return dp.Read4442(0x0120, 0x0030, data); }, 0x61, {0x79, 0, 0, 0x01, 0x20, 0x00, 0x30}},
        {"4442 write", [&] { return dp.Write4442(0x20, pw); }, 0x60, Bytes{0x79, 0, 0, 0x00, 0x20} + pw},
        {"4442 protection write", [&] { return dp.PWrite4442(0x10, pw); }, 0x75, Bytes{0x79, 0, 0, 0x00, 0x10} + pw},
        {"4442 verify", [&] { return dp.VerifyPassword4442(pw); }, 0x64, Bytes{0x79, 0, 0, 0, 0} + pw},
        {"4442 change", [&] { return dp.ChangePassword4442(pw); }, 0x66, Bytes{0x79, 0, 0, 0, 0} + pw},
        {"4442 counter", [&] { return dp.GetErrorCounter4442(counter); }, 0x67, {0x79, 0, 0, 0, 0, 0x00, 0x04}},
        {"4428 read", [&] { return dp.Read4428(0x03FE, 2, data); }, 0x61, {0x77, 0, 0, 0x03, 0xFE, 0x00, 0x02}},
        {"4428 password", [&] { return dp.ReadPassword4428(data); }, 0x61, {0x77, 0, 0, 0x03, 0xFE, 0x00, 0x02}},
        {"4428 write", [&] { return dp.Write4428(0x100, pw); }, 0x60, Bytes{0x77, 0, 0, 0x01, 0x00} + pw},
        {"4428 read with protection", [&] { return dp.PReadData4428(5, 6, data); }, 0x6E, {0x77, 0, 0, 0, 5, 0, 6}},
        {"4428 protection write", [&] { return dp.PWrite4428(5, pw); }, 0x6F, Bytes{0x77, 0, 0, 0, 5} + pw},
        {"4428 write with protection", [&] { return dp.PWriteData4428(5, pw); }, 0x6D,
         Bytes{0x77, 0, 0, 0, 5, 0, 3} + pw},
        {"4428 verify", [&] { return dp.VerifyPassword4428({0x12, 0x34}); }, 0x64, {0x77, 0, 0, 0, 0, 0x12, 0x34}},
        {"4428 change", [&] { return dp.ChangePassword4428({0x12, 0x34}); }, 0x60,
         {0x77, 0, 0, 0x03, 0xFE, 0x12, 0x34}},
        {"4428 counter", [&] { return dp.GetErrorCounter4428(counter); }, 0x67, {0x77, 0, 0, 0, 0, 0x00, 0x01}},
        {"24C read, chip 7", [&] { return dp.Read24CXX(0x10, 4, data, 7); }, 0x61, {0x66, 0, 0, 0, 0x10, 0, 4}},
        {"24C read, chip 11", [&] { return dp.Read24CXX(0x10, 4, data, 11); }, 0x61, {0x65, 0, 0, 0, 0x10, 0, 4}},
        {"24C read, chip 9", [&] { return dp.Read24CXX(0x10, 4, data, 9); }, 0x61, {0x00, 0, 0, 0, 0x10, 0, 4}},
        {"24C write, chip 1", [&] { return dp.Write24CXX(0x10, pw, 1); }, 0x62, Bytes{0x60, 0, 0, 0, 0x10} + pw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench.forget();
        bench.answer({0x07, 0x08});
        // Some of these calls return a byte count instead of ResultOk, so any result that is not
        // negative counts as success.
        EXPECT_GE(c.call(), 0);
        const auto sent = bench.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, c.code);
        EXPECT_EQ(sent[0].request, c.request);
    }
    // Both counter calls write this variable, and each takes the first byte of the answer, 07,
    // leaving the 08 unused.
    EXPECT_EQ(counter, 7);
}

TEST_F(DpCardTest, MemoryCardAnswersAreCheckedForTheirLength) {
    Bytes bits = {0xEE};
    bench.answer({0x80, 0x00, 0x00, 0x01});
    EXPECT_EQ(dp.PRead4442(0, 0, bits), ResultOk);
    // Four answer bytes become 32 entries, one per bit, in reverse order: entry 0 is the lowest
    // bit of the last byte and entry 31 the highest bit of the first. Hence 80 00 00 01 sets just
    // the two ends.
    Bytes expected(32, 0);
    expected.front() = 1;
    expected.back() = 1;
    EXPECT_EQ(bits, expected);
    EXPECT_EQ(bench.sent().at(0).request, (Bytes{0x79, 0, 0, 0, 0, 0x00, 0x04}));

    bits = {0xEE};
    bench.answer({0x80, 0x00, 0x00});
    EXPECT_EQ(dp.PRead4442(0, 0, bits), ErrDataLength);
    EXPECT_EQ(bits, Bytes{0xEE});

    Bytes password = {0xEE};
    // One byte too many is refused just like one too few would be for a fixed-size field. Only
    // exactly three bytes make a 4442 password, and the call then returns that count.
    bench.answer({0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(dp.ReadPassword4442(password), ErrDataLength);
    EXPECT_EQ(password, Bytes{0xEE});
    bench.answer({0x11, 0x22, 0x33});
    EXPECT_EQ(dp.ReadPassword4442(password), 3);
    EXPECT_EQ(password, (Bytes{0x11, 0x22, 0x33}));

    int32_t counter = -1;
    // Without a first byte there is no counter to deliver, and the variable must not be set to
    // zero, which would read as a real count.
    bench.answer({});
    EXPECT_EQ(dp.GetErrorCounter4428(counter), ErrFrameFormat);
    EXPECT_EQ(counter, -1);
}

TEST_F(DpCardTest, AddressesAndLengthsBeyondSixteenBitsAreNotSent) {
    Bytes data;
    // 0x10000 is the first value that no longer fits the two bytes for an address or a length. It
    // has to be refused, because cutting it to 16 bits would address byte 0 of the card.
    const std::vector<std::function<int32_t()>> calls = {
        [&] { return dp.Read4442(0x10000, 1, data); },   [&] { return dp.Read4442(0, 0x10000, data); },
        [&] { return dp.Write4442(0x10000, {1}); },      [&] { return dp.PWrite4442(0x10000, {1}); },
        [&] { return dp.Read4428(0x10000, 1, data); },   [&] { return dp.PReadData4428(0, 0x10000, data); },
        [&] { return dp.Write4428(0x10000, {1}); },      [&] { return dp.PWrite4428(0x10000, {1}); },
        [&] { return dp.PWriteData4428(0x10000, {1}); }, [&] { return dp.Read24CXX(0, 0x10000, data, 1); },
        [&] { return dp.Write24CXX(0x10000, {1}, 1); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), ErrAddressRange) << "case " << i;
    // The address is fine here. The data is 65536 bytes long, and this write sends its length in
    // two bytes, so the length alone causes the refusal.
    EXPECT_EQ(dp.PWriteData4428(0, Bytes(0x10000, 0)), ErrAddressRange);
    EXPECT_TRUE(bench.sent().empty());
}

}  // namespace
}  // namespace zt::test
