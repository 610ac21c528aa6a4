// The contactless front-end model checked with chip frames written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "dp_front_end.h"
#include "support/dp_frames.h"

namespace zt::sim {
namespace {

using test::chipFrame;

// Feeds chip frames straight into a DpFrontEnd, without the DP reader around it, and checks the
// acknowledgement, the response frame and the effect on the placed cards. The fixture's run frames
// a command and lets answerOf verify and strip the reply; exchange and auth build card commands on
// top of it. Tests that expect a refusal or a damaged reply call Handle themselves, since answerOf
// would report those as failures. A card has to be placed and then activated before exchanges
// reach it, and losing the target or the field means activating again.
const Bytes kAck{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
const Bytes kNack{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
const Bytes kErrorFrame{0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00};
const Bytes kActivate{0x4A, 0x01, 0x00};
const Bytes kUid{0x11, 0x22, 0x33, 0x44};
const MifareKey kKey = MifareClassicCard::kTransportKey;

// The answer bytes after the acknowledgement and the response frame's
// checks; `code` is the response code it must carry.
Bytes answerOf(const Bytes& reply, uint8_t code) {
    // The shortest reply is 15 bytes: 6 of acknowledgement, 3 of preamble, LEN, LCS, D5, the
    // response code, DCS and postamble. EXPECT doesn't stop the function, so the return below
    // guards the indexing.
    EXPECT_GE(reply.size(), 15u);
    if (reply.size() < 15) return {};
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), kAck);
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 9), (Bytes{0x00, 0x00, 0xFF}));
    const uint8_t len = reply[9];
    // LEN and LCS add up to 0 modulo 256, for example 03 + FD.
    EXPECT_EQ(static_cast<uint8_t>(len + reply[10]), 0);
    EXPECT_EQ(reply.size(), 13u + len);  // DCS and the postamble 00 after LEN bytes
    // From here LEN can be trusted as an index; together with the 15-byte minimum it is at least
    // 2.
    if (reply.size() != 13u + len) return {};
    uint8_t sum = 0;
    // Runs from D5 through DCS, which is chosen so that the sum comes to 0: D5 + 4B + 00 + E0 =
    // 200 hex.
    for (std::size_t i = 11; i < 12u + len; ++i) sum = static_cast<uint8_t>(sum + reply[i]);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(reply[11], 0xD5);
    EXPECT_EQ(reply[12], code);
    EXPECT_EQ(reply.back(), 0x00);
    // LEN also counts D5 and the response code, so LEN - 2 bytes are returned; LEN 03 gives one.
    return Bytes(reply.begin() + 13, reply.begin() + 11 + len);
}

class SimDpFrontEndTest : public ::testing::Test {
protected:
    Bytes run(const Bytes& command) {
        // A response code is the command code plus one, so 4A must be answered by 4B.
        return answerOf(chip.Handle(chipFrame(command)), static_cast<uint8_t>(command[0] + 1));
    }
    // Addresses target 1. The first byte of the result is the chip's status, and card data follows
    // only after it.
    Bytes exchange(const Bytes& data) {
        Bytes command{0x40, 0x01};
        command.insert(command.end(), data.begin(), data.end());
        return run(command);
    }
    // Sends the key and the UID along with the block number, 12 data bytes with a four-byte UID.
    // The default UID is that of the fixture's card; another one makes the card refuse.
    Bytes auth(uint8_t c, uint8_t block, const MifareKey& key, const Bytes& uid = kUid) {
        Bytes data(2 + key.size() + uid.size());
        data[0] = c;
        data[1] = block;
        std::copy(key.begin(), key.end(), data.begin() + 2);
        std::copy(uid.begin(), uid.end(), data.begin() + 2 + static_cast<std::ptrdiff_t>(key.size()));
        return exchange(data);
    }

    // The card starts outside the field, so each test that needs it calls Place first.
    std::shared_ptr<MifareClassicCard> card = std::make_shared<MifareClassicCard>(kUid);
    DpFrontEnd chip;
};

TEST_F(SimDpFrontEndTest, EmptyFieldAnswersNoTargetExactly) {
    // Activation as the host sends it, and the chip's whole answer.
    EXPECT_EQ(chipFrame(kActivate), (Bytes{0x00, 0x00, 0xFF, 0x04, 0xFC, 0xD4, 0x4A, 0x01, 0x00, 0xE1}));
    EXPECT_EQ(chip.Handle(chipFrame(kActivate)),
              (Bytes{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x03, 0xFD, 0xD5, 0x4B, 0x00, 0xE0, 0x00}));
}

TEST_F(SimDpFrontEndTest, ActivationListsTheTargetWithItsAtsAfterRats) {
    card->SetAts({0x05, 0x78, 0x80, 0x70, 0x02});
    chip.Place(card, nullptr);
    // One target, number 01, then 00 04, SAK 08, UID length 04, the UID and the five ATS bytes.
    EXPECT_EQ(run(kActivate), (Bytes{0x01, 0x01, 0x00, 0x04, 0x08, 0x04, 0x11, 0x22, 0x33, 0x44, 0x05, 0x78, 0x80,
                                     0x70, 0x02}));
    EXPECT_TRUE(chip.State().targetActive);
    // Without automatic RATS the chip leaves the ATS out.
    EXPECT_TRUE(run({0x12, 0x04}).empty());
    // The 15 bytes from before less the five of the ATS.
    EXPECT_EQ(run(kActivate).size(), 10u);
}

TEST_F(SimDpFrontEndTest, ApdusReachTheCpuCardOnlyAfterRats) {
    auto cpu = std::make_shared<CpuCard>();
    cpu->AddAnswer({0x00, 0x84, 0x00, 0x00, 0x04}, {0x01, 0x02, 0x03, 0x04, 0x90, 0x00});
    card->SetAts({0x02, 0x78});
    card->SetSak(0x28);
    // Both models stand for one card in the field: the Mifare side handles activation and the CPU
    // side takes the APDUs.
    chip.Place(card, cpu);
    // The setting takes effect at activation, so it must come before it. Bit 10 hex switches
    // automatic RATS on: 04 is without it, 14 with it.
    run({0x12, 0x04});
    run(kActivate);
    // No RATS: the bytes are taken for a Mifare command, which the card refuses.
    EXPECT_EQ(exchange({0x00, 0x84, 0x00, 0x00, 0x04}), (Bytes{chipstatus::kCardRefused}));
    EXPECT_TRUE(cpu->Received().empty());
    run({0x12, 0x14});
    run(kActivate);
    EXPECT_EQ(exchange({0x00, 0x84, 0x00, 0x00, 0x04}), (Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x90, 0x00}));
}

TEST_F(SimDpFrontEndTest, MifareSession) {
    chip.Place(card, nullptr);
    // Set directly on the model, so no authentication is needed for the starting value.
    card->SetBlock(5, MifareClassicCard::ValueBlock(100, 5));
    EXPECT_EQ(exchange({0x30, 0x04}), (Bytes{chipstatus::kNoTarget}));
    run(kActivate);

    EXPECT_EQ(exchange({0x30, 0x04}), (Bytes{chipstatus::kCardRefused}));  // not authenticated
    const MifareKey wrong{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(auth(0x60, 4, wrong), (Bytes{chipstatus::kAuthFailed}));
    // The key is right and only the last UID byte differs. Neither failed attempt costs the
    // target, so the next one needs no new activation.
    EXPECT_EQ(auth(0x60, 4, kKey, {0x11, 0x22, 0x33, 0x45}), (Bytes{chipstatus::kAuthFailed}));
    EXPECT_EQ(auth(0x61, 4, kKey), (Bytes{0x00}));

    Bytes write{0xA0, 0x04};
    for (uint8_t i = 0; i < 16; ++i) write.push_back(i);
    EXPECT_EQ(exchange(write), (Bytes{0x00}));
    // Status and 16 data bytes, hence 17.
    Bytes read = exchange({0x30, 0x04});
    ASSERT_EQ(read.size(), 17u);
    EXPECT_EQ(read[0], 0x00);
    EXPECT_EQ(Bytes(read.begin() + 1, read.end()), card->Block(4));

    // Increment by 0x00000105 (low byte first), then transfer; decrement and restore.
    EXPECT_EQ(exchange({0xC1, 0x05, 0x05, 0x01, 0x00, 0x00}), (Bytes{0x00}));
    // The increment only fills the card's internal register; this transfer writes it to block 5:
    // 100 + 261 = 361. The authentication for block 4 covers block 5, as both lie in one sector.
    EXPECT_EQ(exchange({0xB0, 0x05}), (Bytes{0x00}));
    EXPECT_EQ(card->Block(5), MifareClassicCard::ValueBlock(100 + 0x105, 5));
    EXPECT_EQ(exchange({0xC0, 0x05, 0x01, 0x00, 0x00, 0x00}), (Bytes{0x00}));
    // Restore loads 361 from the block again and so discards the 360 of the decrement; the
    // transfer leaves the block unchanged.
    EXPECT_EQ(exchange({0xC2, 0x05}), (Bytes{0x00}));
    EXPECT_EQ(exchange({0xB0, 0x05}), (Bytes{0x00}));
    EXPECT_EQ(card->Block(5), MifareClassicCard::ValueBlock(100 + 0x105, 5));
    EXPECT_EQ(exchange({0xA0, 0x04, 0x00}), (Bytes{chipstatus::kCardRefused}));  // not 16 bytes

    // Switching the field off costs the card its authentication and the target.
    EXPECT_TRUE(run({0x32, 0x01, 0x00}).empty());
    EXPECT_FALSE(chip.State().fieldOn);
    EXPECT_EQ(exchange({0x30, 0x04}), (Bytes{chipstatus::kNoTarget}));
    run(kActivate);
    // Activation brought the field and the target back, but not the authentication.
    EXPECT_EQ(exchange({0x30, 0x04}), (Bytes{chipstatus::kCardRefused}));
    EXPECT_EQ(run({0x52, 0x01}), (Bytes{0x00}));
    EXPECT_FALSE(chip.State().targetActive);
}

TEST_F(SimDpFrontEndTest, MalformedHostFramesAreRefused) {
    const Bytes good = chipFrame(kActivate);
    auto changed = [&](std::size_t at, uint8_t value) {
        Bytes frame = good;
        frame[at] = value;
        return frame;
    };
    // Host frames end with DCS here, so even a zero byte after it is refused.
    Bytes trailing = good;
    trailing.push_back(0x00);
    struct Case {
        const char* name;
        Bytes frame;
        Bytes reply;
    };
    const Case cases[] = {
        {"bad preamble", changed(2, 0xFE), kNack},
        {"bad LCS", changed(4, 0xFD), kNack},
        {"chip to host TFI", changed(5, 0xD5), kNack},
        {"bad DCS", changed(9, 0xE2), kNack},
        {"byte after DCS", trailing, kNack},
        {"too short", Bytes(good.begin(), good.begin() + 7), kNack},
        {"unknown command", chipFrame({0x4C}), kErrorFrame},
        {"parameters missing", chipFrame({0x4A, 0x01}), kErrorFrame},
    };
    for (const Case& c : cases) EXPECT_EQ(chip.Handle(c.frame), c.reply) << c.name;
    // Only the two well-formed frames are recorded, though both were answered with the error
    // frame; those answered with a NACK are not.
    EXPECT_EQ(chip.State().commands.size(), 2u);
}

TEST_F(SimDpFrontEndTest, FaultsOnRequest) {
    chip.Place(card, nullptr);
    const Bytes good = chip.Handle(chipFrame({0x52, 0x01}));  // release: status byte 00
    ASSERT_EQ(answerOf(good, 0x53), (Bytes{0x00}));
    // Skips the six acknowledgement bytes, which leaves the reply expected from the NoAck fault.
    const Bytes goodFrame(good.begin() + 6, good.end());
    auto with = [](Bytes bytes, std::size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        ChipFault fault;
        Bytes reply;
    };
    // For the wrong response code DCS is lowered by one as 53 becomes 54, so the sum still holds
    // and the code is the only error.
    const Case cases[] = {
        {ChipFault::Nack, kNack},
        {ChipFault::ErrorFrame, kErrorFrame},
        {ChipFault::Silent, {}},
        {ChipFault::NoAck, goodFrame},
        {ChipFault::WrongResponseCode, with(with(good, 12, 0x54), 14, static_cast<uint8_t>(good[14] - 1))},
        {ChipFault::BadLengthSum, with(good, 10, static_cast<uint8_t>(good[10] + 1))},
        {ChipFault::BadSum, with(good, 14, static_cast<uint8_t>(good[14] + 1))},
        {ChipFault::CutShort, Bytes(good.begin(), good.end() - 2)},
    };
    for (const Case& c : cases) {
        chip.InjectFault({c.fault, std::nullopt, 1});
        EXPECT_EQ(chip.Handle(chipFrame({0x52, 0x01})), c.reply) << static_cast<int>(c.fault);
        EXPECT_EQ(chip.Handle(chipFrame({0x52, 0x01})), good) << "once only";
    }

    // A chosen status for the data exchanges, and only for the command named.
    chip.InjectFault({ChipFault::ExchangeStatus, 0x40, 2, 0x55});
    EXPECT_EQ(chip.Handle(chipFrame({0x52, 0x01})), good);
    run(kActivate);
    EXPECT_EQ(exchange({0x30, 0x04}), (Bytes{0x55}));
    EXPECT_EQ(exchange({0x30, 0x04}), (Bytes{0x55}));
    // The fault is spent, and the card's own refusal shows again because nothing was
    // authenticated.
    EXPECT_EQ(exchange({0x30, 0x04}), (Bytes{chipstatus::kCardRefused}));
}

}  // namespace
}  // namespace zt::sim
