// The card exports end to end: the public functions, the RP reader, the real
// frame protocol (plain and over the encrypted channel) and the in-process RP
// device model with its card models.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/rp_codes.h"
#include "common/hex.h"
#include "common/result_codes.h"
#include "cpu_card.h"
#include "mifare_classic_card.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace zt {
namespace {

using sim::CpuCard;
using sim::MifareClassicCard;
using sim::RpDevice;
using sim::RpFault;
namespace rp = reader::command::rp;

// Fills output buffers before a call. Bytes that still hold it afterwards were not written, which
// is how the tests check failed calls and writes past the end of an answer.
constexpr uint8_t kUntouched = 0xEE;
// The key the card model's sectors accept until a test gives them others with SetSectorKeys.
const uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Readers stay registered for the life of the process; each test gets a
// port string of its own so that its reader talks to its own device.
std::string freshPort() {
    // Atomic and static, so no two calls in the process get the same name: COM4100, then COM4101
    // and so on.
    static std::atomic<int> next{4100};
    return "COM" + std::to_string(next++);
}

std::string hexOf(const Bytes& bytes) {
    std::string text;
    appendHexText(bytes, text);
    return text;
}

// Runs each test twice, once with plain frames and once over the encrypted channel. SetUp opens
// the reader and picks the mode, the test calls the public functions, and
// expectChannelAsConfigured then looks through the device's log to see that the card commands
// travelled that way.
class RpCardEndToEnd : public ::testing::TestWithParam<uint8_t> {
protected:
    void SetUp() override {
        const std::string port = freshPort();
        // The device has to be known under the port name before the open, which looks for it
        // there.
        ports.Add(port, device);
        ASSERT_EQ(ztDevOpen(port.c_str(), "115200", &handle), ResultOk);
        if (encrypted()) {
            ASSERT_EQ(ztDevSetTransferMode(handle, 1), 0);
        }
        // Drops what opening and the mode switch logged, so that the log holds only the test's own
        // commands.
        device->ClearLog();
    }
    void TearDown() override { ztDevClose(handle); }

    bool encrypted() const { return GetParam() != 0; }

    // Every card command the device saw came the way the transfer mode says.
    void expectChannelAsConfigured() {
        // Call this at the end of a test, since it judges everything logged since SetUp. Codes
        // below 0xC000 are not counted as card commands and may travel either way.
        int cardCommands = 0;
        for (const sim::RpCommandRecord& record : device->Log()) {
            if (record.code < 0xC000) continue;
            ++cardCommands;
            EXPECT_EQ(record.viaChannel, encrypted()) << std::hex << record.code;
        }
        // Without this check an empty log would pass, as the loop would have nothing to compare.
        EXPECT_GT(cardCommands, 0);
    }

    // The last UID byte has its top bit set, so a conversion to a number that extends the sign
    // would show up in the decimal test.
    std::shared_ptr<MifareClassicCard> placeMifare(MifareClassicCard::Size size = MifareClassicCard::Size::Classic1K) {
        auto card = std::make_shared<MifareClassicCard>(Bytes{0x01, 0x02, 0x03, 0xF4}, size);
        device->PlaceContactless(card);
        return card;
    }

    // Shared with the simulated ports, so tests can change cards and inject faults while the
    // reader is open.
    std::shared_ptr<RpDevice> device = std::make_shared<RpDevice>();
    sim::ScopedSimulatedPorts ports;
    uint64_t handle = 0;
};

INSTANTIATE_TEST_SUITE_P(TransferMode, RpCardEndToEnd, ::testing::Values(uint8_t{0}, uint8_t{1}),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

// ---- contact cards ----------------------------------------------------------

TEST_P(RpCardEndToEnd, ResetAndApduOnCardAndSamSeats) {
    auto card = std::make_shared<CpuCard>();
    // The extended reset record puts this prefix before the ATR: 0x01, the count 0x02, the bytes
    // AA BB, then the ATR's length and the ATR itself. The plain reset delivers the ATR alone.
    card->SetResetRecordPrefix(0x01, {0xAA, 0xBB});
    card->AddAnswer({0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, {0x6F, 0x02, 0x84, 0x00, 0x90, 0x00});
    auto sam = std::make_shared<CpuCard>(Bytes{0x3B, 0x02, 0x14, 0x50});
    device->InsertCpuCard(0, card);
    device->InsertCpuCard(3, sam);

    uint8_t atr[64];
    const Bytes cardAtr = card->Atr();
    ASSERT_EQ(ztSmartCardReset(handle, 0, atr), static_cast<int32_t>(cardAtr.size()));
    EXPECT_EQ(Bytes(atr, atr + cardAtr.size()), cardAtr);
    ASSERT_EQ(ztSmartCardReset(handle, 3, atr), 4);
    EXPECT_EQ(Bytes(atr, atr + 4), (Bytes{0x3B, 0x02, 0x14, 0x50}));

    uint8_t record[64];
    const int32_t recordLength = ztSmartCardReset_EXT(handle, 9, record);  // seat 9 is seat 0
    Bytes expected{0x01, 0x02, 0xAA, 0xBB, static_cast<uint8_t>(cardAtr.size())};
    expected.insert(expected.end(), cardAtr.begin(), cardAtr.end());
    ASSERT_EQ(recordLength, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Bytes(record, record + recordLength), expected);

    char text[160];
    // The text forms return the number of characters, not bytes: the four ATR bytes of the SAM
    // give 8.
    EXPECT_EQ(ztSmartCardReset_HEX(handle, 3, text), 8);
    EXPECT_STREQ(text, "3B021450");
    EXPECT_EQ(ztSmartCardReset_HEXEXT(handle, 0, text), 2 * recordLength);
    EXPECT_EQ(std::string(text), hexOf(expected));

    const uint8_t select[] = {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};
    uint8_t response[64];
    ASSERT_EQ(ztSmartCardCommand(handle, 0, select, sizeof select, response), 6);
    EXPECT_EQ(Bytes(response, response + 6), (Bytes{0x6F, 0x02, 0x84, 0x00, 0x90, 0x00}));
    // Spaces between the hex pairs are accepted. The six answer bytes come back as 12 characters.
    EXPECT_EQ(ztSmartCardCommand_HEX(handle, 0, "00 A4 04 00 02 3F 00", text), 12);
    EXPECT_STREQ(text, "6F0284009000");
    // A refusal by the card is still a successful exchange: the call returns the length 2 and
    // leaves the status word to the caller. Only a failed exchange gives a negative result, as
    // after the power-down below.
    ASSERT_EQ(ztSmartCardCommand(handle, 3, select, sizeof select, response), 2);
    EXPECT_EQ(Bytes(response, response + 2), (Bytes{0x6D, 0x00}));  // the SAM knows no such file

    EXPECT_EQ(ztSmartCardPowerDown(handle, 0), ResultOk);
    EXPECT_FALSE(card->IsPowered());
    EXPECT_LT(ztSmartCardCommand(handle, 0, select, sizeof select, response), 0);
    expectChannelAsConfigured();
}

TEST_P(RpCardEndToEnd, ExtFormsFollowGetResponseAndWrongLe) {
    auto card = std::make_shared<CpuCard>();
    Bytes record(40);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i);
    // The card answers this command with status 61 and hands out the 40 bytes only on a GET
    // RESPONSE.
    card->AddAnswerViaGetResponse({0x00, 0xB2, 0x01, 0x0C, 0x00}, record);
    const Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
    card->AddAnswerWithLe({0x00, 0xB0, 0x00, 0x00}, eight);
    device->InsertCpuCard(0, card);
    uint8_t atr[64];
    ASSERT_GT(ztSmartCardReset(handle, 0, atr), 0);

    const uint8_t readRecord[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    uint8_t response[128];
    // The plain form passes on just the two status bytes and leaves fetching the data to the
    // caller.
    ASSERT_EQ(ztSmartCardCommand(handle, 0, readRecord, 5, response), 2);
    EXPECT_EQ(response[0], 0x61);

    // The extended form fetches the data itself and returns it with the final status: 40 + 2 = 42
    // bytes. The intermediate 61 status is not part of the result.
    ASSERT_EQ(ztSmartCardCommand_EXT(handle, 0, readRecord, 5, response), 42);
    EXPECT_EQ(Bytes(response, response + 40), record);
    EXPECT_EQ(Bytes(response + 40, response + 42), (Bytes{0x90, 0x00}));

    // Asks for 0x20 = 32 bytes where the card has eight. The extended form repeats the command
    // with the right length, giving 8 + 2 = 10 bytes.
    const uint8_t readBinary[] = {0x00, 0xB0, 0x00, 0x00, 0x20};
    ASSERT_EQ(ztSmartCardCommand_EXT(handle, 0, readBinary, 5, response), 10);
    EXPECT_EQ(Bytes(response, response + 8), eight);

    char text[128];
    // The wrong length in the other direction: one byte asked, eight available. The ten bytes of
    // data and status make 20 characters.
    EXPECT_EQ(ztSmartCardCommand_HEXEXT(handle, 0, "00B0000001", text), 20);
    EXPECT_STREQ(text, "01020304050607089000");
    expectChannelAsConfigured();
}

// ---- Type A and Mifare Classic ----------------------------------------------

TEST_P(RpCardEndToEnd, TypeAActivationStepByStep) {
    auto card = placeMifare();
    // The first ATS byte is its length and counts itself, so 0x05 stands for the five bytes
    // expected from ztRats.
    card->SetAts({0x05, 0x78, 0x80, 0x70, 0x02});

    uint16_t atqa = 0;
    // The order matters from here on: request, anticollision and select take the card to the
    // selected state, and RATS is sent only to a selected card.
    ASSERT_EQ(ztRequest(handle, 0x52, &atqa), ResultOk);
    EXPECT_EQ(atqa, card->Atqa());
    uint8_t uid[16];
    ASSERT_EQ(ztAnticoll(handle, uid), 4);
    EXPECT_EQ(Bytes(uid, uid + 4), card->Uid());
    // The second byte stands guard: the select may write one SAK byte and no more.
    uint8_t sak[2] = {kUntouched, kUntouched};
    ASSERT_EQ(ztSelect(handle, uid, 4, sak), ResultOk);
    EXPECT_EQ(sak[0], card->Sak());
    EXPECT_EQ(sak[1], kUntouched);
    uint8_t ats[16];
    ASSERT_EQ(ztRats(handle, ats), 5);
    EXPECT_EQ(Bytes(ats, ats + 5), (Bytes{0x05, 0x78, 0x80, 0x70, 0x02}));

    EXPECT_EQ(ztHalt(handle), ResultOk);
    EXPECT_LT(zt_mifare_requestCard(handle, 0x26, &atqa), 0);  // a halted card ignores an idle request
    EXPECT_EQ(zt_mifare_requestCard(handle, 0x52, &atqa), ResultOk);
    EXPECT_EQ(zt_mifare_halt(handle), ErrNoCard);  // woken, but not selected
    expectChannelAsConfigured();
}

TEST_P(RpCardEndToEnd, OpenCardFormsDeliverUidAtqaAndSak) {
    auto card = placeMifare();
    uint8_t uid[16];
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);
    EXPECT_EQ(Bytes(uid, uid + 4), card->Uid());

    uint16_t atqa = 0;
    uint8_t sak = 0;
    ASSERT_EQ(ztOpenCard_EXT(handle, 0x52, uid, &atqa, &sak), 4);
    EXPECT_EQ(atqa, card->Atqa());
    EXPECT_EQ(sak, card->Sak());

    uint64_t number = 0;
    ASSERT_EQ(ztOpenCardDecimal(handle, 0x52, &number), 4);
    // The first UID byte is the lowest one: 01 02 03 F4 becomes 0xF4030201. The 64-bit output
    // keeps it positive.
    EXPECT_EQ(number, 0xF4030201u);

    device->RemoveContactless();
    // A marker value, to show that an open without a card leaves the number alone.
    number = 7;
    EXPECT_EQ(ztOpenCardDecimal(handle, 0x52, &number), ErrNoCard);
    EXPECT_EQ(number, 7u);
}

TEST_P(RpCardEndToEnd, MifareBlocksNeedTheSectorsKey) {
    auto card = placeMifare();
    const uint8_t otherKey[6] = {1, 2, 3, 4, 5, 6};
    // Sector 2 holds blocks 8 to 11. From now on the transport key no longer opens it, while
    // sector 1 with blocks 4 to 7 still takes it.
    card->SetSectorKeys(2, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1});
    uint8_t uid[16];
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);

    uint8_t block[16];
    for (uint8_t i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_LT(ztMifareRead(handle, 4, block), 0);  // nothing authenticated yet
    ASSERT_EQ(ztMifareAuth(handle, 0, 1, kTransportKey), ResultOk);
    ASSERT_EQ(ztMifareWrite(handle, 4, block), ResultOk);
    // Four bytes longer than a block, so that a write past the sixteenth byte is noticed.
    uint8_t read[20];
    std::memset(read, kUntouched, sizeof read);
    ASSERT_EQ(ztMifareRead(handle, 4, read), 16);
    EXPECT_EQ(Bytes(read, read + 16), Bytes(block, block + 16));
    EXPECT_EQ(read[16], kUntouched);

    // The refused key also ends the access gained to sector 1. A Mifare Classic card has to be
    // activated again after a failed authentication, hence the new ztOpenCard before the next key.
    EXPECT_LT(ztMifareAuth(handle, 0, 2, kTransportKey), 0);
    EXPECT_LT(ztMifareRead(handle, 8, read), 0);
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);
    // Key type 1 is key B, here given as text; it matches the second key passed to SetSectorKeys.
    ASSERT_EQ(ztMifareAuthHex(handle, 1, 2, "060504030201"), ResultOk);
    EXPECT_EQ(ztMifareRead(handle, 8, read), 16);

    // A key kept in the reader, used by sector.
    ASSERT_EQ(ztMifareLoadKey(handle, 0, 2, otherKey), ResultOk);
    ASSERT_EQ(ztMifareAuthLoad(handle, 0, 2), ResultOk);
    EXPECT_EQ(ztMifareRead(handle, 9, read), 16);
    // Keys are kept per type and sector: nothing was loaded as key B of sector 3, so the call
    // fails with ErrMissingKey.
    EXPECT_EQ(ztMifareAuthLoad(handle, 1, 3), ErrMissingKey);
    expectChannelAsConfigured();
}

TEST_P(RpCardEndToEnd, LargeSectorsOfA4KCardStartAtTheirFirstBlock) {
    auto card = placeMifare(MifareClassicCard::Size::Classic4K);
    Bytes data(16, 0x5C);
    // The first 32 sectors have 4 blocks and the rest have 16, so sector 39 starts at 32 * 4 + 7 *
    // 16 = 240. Counting four blocks per sector would give 156.
    card->SetBlock(240, data);
    uint8_t uid[16];
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);
    ASSERT_EQ(ztMifareAuth(handle, 0, 39, kTransportKey), ResultOk);
    uint8_t read[16];
    ASSERT_EQ(ztMifareRead(handle, ztMifareBlockAbs(39), read), 16);
    EXPECT_EQ(Bytes(read, read + 16), data);
    // Sectors are numbered from 0, so 39 is the last one of a 4K card.
    EXPECT_EQ(ztMifareAuth(handle, 0, 40, kTransportKey), ErrSectorNumber);
}

TEST_P(RpCardEndToEnd, ValueBlockOperations) {
    auto card = placeMifare();
    uint8_t uid[16];
    ASSERT_EQ(ztOpenCard(handle, 0x52, uid), 4);
    ASSERT_EQ(ztMifareAuth(handle, 1, 1, kTransportKey), ResultOk);

    ASSERT_EQ(ztMifareInitVal(handle, 5, 1000), ResultOk);
    // The value block also carries an address byte, which ztMifareInitVal sets to the block's own
    // number.
    EXPECT_EQ(card->Block(5), MifareClassicCard::ValueBlock(1000, 5));
    ASSERT_EQ(ztMifareIncrement(handle, 5, 25), ResultOk);
    // Takes the value below zero, 1000 + 25 - 1100 = -75, to check that the sign survives the
    // reading.
    ASSERT_EQ(zt_mifare_decrement(handle, 5, 1100), ResultOk);
    int32_t value = 0;
    // The result is the length of the block that was read; the value itself comes back through the
    // pointer.
    ASSERT_EQ(ztMifareReadVal(handle, 5, &value), 16);
    EXPECT_EQ(value, -75);

    // Restore into the transfer buffer, transfer into block 6: the value moves.
    ASSERT_EQ(zt_mifare_restore(handle, 5), ResultOk);
    ASSERT_EQ(zt_mifare_transfer(handle, 6), ResultOk);
    const Bytes source = card->Block(5);
    const Bytes copied = card->Block(6);
    // Only the first 12 bytes are compared: they hold the value, its inverse and the value again.
    // The last four are address bytes.
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 12, copied.begin()));
    // Set to a marker, so that the refused read below can be seen to leave it as it was.
    value = 42;

    // A data block is not a value block.
    const uint8_t plain[16] = {1, 2, 3};
    // The value's inverted copy is absent from these bytes (1, 2, 3 and then zeros), so neither a
    // value read nor an increment may accept the block.
    ASSERT_EQ(ztMifareWrite(handle, 4, plain), ResultOk);
    EXPECT_EQ(ztMifareReadVal(handle, 4, &value), ErrNotValueBlock);
    EXPECT_LT(ztMifareIncrement(handle, 4, 1), 0);
    EXPECT_EQ(value, 42);
    expectChannelAsConfigured();
}

// ---- Type B -----------------------------------------------------------------

TEST_P(RpCardEndToEnd, TypeBRequestAttribAndHalt) {
    const Bytes atqb{0x50, 0xA1, 0xA2, 0xA3, 0xA4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x71, 0x71};
    // The second argument is what the card answers to ATTRIB, a single byte.
    device->PlaceTypeB(atqb, {0x10});
    uint8_t answer[32];
    ASSERT_EQ(ztRequestTypeB(handle, 0x00, 0x00, 0x00, answer), static_cast<int32_t>(atqb.size()));
    EXPECT_EQ(Bytes(answer, answer + atqb.size()), atqb);
    // Skips the leading 0x50 of the ATQB, so the call gets the card's four identifier bytes A1 A2
    // A3 A4.
    ASSERT_EQ(ztTypeBAttrib(handle, atqb.data() + 1, answer), 1);
    EXPECT_EQ(answer[0], 0x10);
    EXPECT_EQ(ztHaltTypeB(handle), ResultOk);
    std::memset(answer, kUntouched, sizeof answer);
    // A halted card does not answer ATTRIB until it is requested again, and the failed call must
    // not touch the buffer.
    EXPECT_EQ(ztTypeBAttrib(handle, atqb.data() + 1, answer), ErrNoCard);
    EXPECT_EQ(answer[0], kUntouched);
    expectChannelAsConfigured();
}

// ---- malformed answers --------------------------------------------------------

TEST_P(RpCardEndToEnd, LineFaultsFailOneCommandAndLeaveOutputsAlone) {
    auto card = std::make_shared<CpuCard>();
    card->AddAnswer({0x00, 0x84, 0x00, 0x00, 0x08}, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
    device->InsertCpuCard(0, card);
    uint8_t atr[64];
    ASSERT_GT(ztSmartCardReset(handle, 0, atr), 0);

    const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    for (RpFault fault : {RpFault::Silent, RpFault::WrongSequence, RpFault::WrongCheck, RpFault::CutShort,
                          RpFault::WrongStart, RpFault::WrongEnd}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // Injected anew before each of the two calls, so that the binary form and the text form
        // both meet the fault.
        device->InjectFault({fault, {}, 1, 0});
        uint8_t response[32];
        std::memset(response, kUntouched, sizeof response);
        EXPECT_LT(ztSmartCardCommand(handle, 0, challenge, 5, response), 0);
        // All 32 bytes must be intact, so not even part of a damaged answer may reach the caller.
        EXPECT_EQ(std::count(response, response + sizeof response, kUntouched), 32);
        char text[64];
        std::memset(text, 'k', sizeof text);
        device->InjectFault({fault, {}, 1, 0});
        EXPECT_LT(ztSmartCardCommand_HEX(handle, 0, "0084000008", text), 0);
        EXPECT_EQ(std::count(text, text + sizeof text, 'k'), 64);

        device->ClearFaults();
        // The same command succeeds on the same open reader right after the fault: no reopen and
        // no new card reset is needed.
        ASSERT_EQ(ztSmartCardCommand(handle, 0, challenge, 5, response), 10);
        EXPECT_EQ(Bytes(response, response + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}));
    }
}

TEST_P(RpCardEndToEnd, ShortDeviceAnswersAreRefusedAndTheNextCommandWorks) {
    auto card = placeMifare();
    uint8_t uid[16];
    std::memset(uid, kUntouched, sizeof uid);
    uint16_t atqa = 0xBEEF;
    uint8_t sak = kUntouched;

    // Status 0 reports success, but the data is too short for what the command must deliver. The
    // reader has to check the length itself before it fills any output.
    device->ForceStatus(0, rp::kOpenCardExt, 1, {0x08, 0x00});
    EXPECT_EQ(ztOpenCard_EXT(handle, 0x52, uid, &atqa, &sak), ErrFrameFormat);
    // One byte, where an ATQA takes two.
    device->ForceStatus(0, rp::kRequest, 1, {0x04});
    EXPECT_EQ(ztRequest(handle, 0x52, &atqa), ErrFrameFormat);
    device->ForceStatus(0, rp::kAnticoll, 1, {});
    EXPECT_EQ(ztAnticoll(handle, uid), ErrFrameFormat);
    EXPECT_EQ(uid[0], kUntouched);
    EXPECT_EQ(atqa, 0xBEEF);
    EXPECT_EQ(sak, kUntouched);

    // The forced answers are used up, so the same call now gets the card's real data.
    ASSERT_EQ(ztOpenCard_EXT(handle, 0x52, uid, &atqa, &sak), 4);
    EXPECT_EQ(Bytes(uid, uid + 4), card->Uid());
    ASSERT_EQ(ztMifareAuth(handle, 0, 1, kTransportKey), ResultOk);
    ASSERT_EQ(ztMifareInitVal(handle, 4, 9), ResultOk);
    // A proper value block that lacks its last byte. The length is checked before the content, so
    // the result is ErrDataLength and not ErrNotValueBlock.
    Bytes fifteen = MifareClassicCard::ValueBlock(9, 4);
    fifteen.pop_back();
    device->ForceStatus(0, rp::kMifareRead, 1, fifteen);
    int32_t value = 3;
    EXPECT_EQ(ztMifareReadVal(handle, 4, &value), ErrDataLength);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(ztMifareReadVal(handle, 4, &value), 16);
    EXPECT_EQ(value, 9);

    auto cpu = std::make_shared<CpuCard>();
    device->InsertCpuCard(0, cpu);
    uint8_t atr[64];
    std::memset(atr, kUntouched, sizeof atr);
    // The record announces 0x0A = 10 ATR bytes, but only two follow. Trusting the length byte
    // would read past the end of the answer.
    device->ForceStatus(0, rp::kSmartCardReset, 1, {0x00, 0x00, 0x0A, 0x3B, 0x00});  // ATR cut short
    EXPECT_EQ(ztSmartCardReset(handle, 0, atr), ErrFrameFormat);
    EXPECT_EQ(atr[0], kUntouched);
    EXPECT_EQ(ztSmartCardReset(handle, 0, atr), static_cast<int32_t>(cpu->Atr().size()));
}

TEST_P(RpCardEndToEnd, DeviceStatusesComeBackAsTheirCodes) {
    uint8_t out[32];
    std::memset(out, kUntouched, sizeof out);
    // Seat 2 is empty. A missing contact card and a missing contactless card have separate codes,
    // ErrNoCardDetected here and ErrNoCard below.
    EXPECT_EQ(ztSmartCardReset(handle, 2, out), ErrNoCardDetected);
    EXPECT_EQ(ztOpenCard(handle, 0x52, out), ErrNoCard);
    EXPECT_EQ(ztRequestTypeB(handle, 0, 0, 0, out), ErrNoCard);
    EXPECT_EQ(std::count(out, out + sizeof out, kUntouched), 32);
    // Checked here, before anything reaches the device.
    const std::size_t before = device->Log().size();
    // Key types are 0 and 1, so 2 is refused.
    EXPECT_EQ(ztMifareAuth(handle, 2, 1, kTransportKey), ErrPasswordType);
    // Seven hex digits do not make whole bytes.
    EXPECT_EQ(ztSmartCardCommand_HEX(handle, 0, "00A4040", reinterpret_cast<char*>(out)), ErrParameter);
    // An unchanged log proves that neither call sent a command.
    EXPECT_EQ(device->Log().size(), before);
}

}  // namespace
}  // namespace zt
