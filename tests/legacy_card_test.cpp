// The legacy CPU-card and SAM functions against the RP device model: the
// old SAM numbering, resets and power, APDUs and the block exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cpu_card.h"
#include "support/legacy_sim_reader.h"
#include "ztReader.h"

namespace zt::test {
namespace {

// GET CHALLENGE for 8 bytes. The card models are told to answer it with their seat number instead
// of random bytes.
const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};

// Cards whose ATR names their seat, in every seat of the reader.
class LegacyCard : public LegacySimReader {
protected:
    // The base set-up comes first, since the cards are put into the `device` it provides.
    void SetUp() override {
        LegacySimReader::SetUp();
        for (uint8_t seat = 0; seat < 6; ++seat) {
            // 3B 02 announces two historical bytes and no interface bytes, so the ATR is 4 bytes
            // long and the seat is its last, at index 3.
            cards[seat] = std::make_shared<sim::CpuCard>(Bytes{0x3B, 0x02, 0x14, seat});
            // The seat is byte 0 of a plain answer and byte 3 of a block answer, behind NAD, PCB
            // and LEN.
            cards[seat]->AddAnswer(kGetChallenge, {seat, 0x90, 0x00});
            device->InsertCpuCard(seat, cards[seat]);
        }
    }
    // Shared with the device, so a test can ask a card afterwards what it received and whether it
    // has power.
    std::shared_ptr<sim::CpuCard> cards[6];
};

struct SamCase {
    uint8_t sam;
    uint8_t seat;
};

// LegacyCard already brings the googletest base class, so just the parameter interface is added;
// TestWithParam would bring that base in a second time.
class LegacySamNumbers : public LegacyCard, public ::testing::WithParamInterface<SamCase> {};

// 1 to 4 are seats 2 to 5, 5 is seat 1, and anything else the card seat.
INSTANTIATE_TEST_SUITE_P(Table, LegacySamNumbers,
                         ::testing::Values(SamCase{0, 0}, SamCase{1, 2}, SamCase{2, 3}, SamCase{3, 4},
                                           SamCase{4, 5}, SamCase{5, 1}, SamCase{9, 0}, SamCase{255, 0}));

TEST_P(LegacySamNumbers, ResetApduAndBlockReachTheMappedSeat) {
    const SamCase c = GetParam();
    uint8_t atr[ZT_ATR_SIZE];
    int16_t length = 0;
    EXPECT_EQ(sam_slt_reset(handle, c.sam, &length, atr), 0);
    // Stops the test on a wrong length, because the next line reads the last of the four bytes.
    ASSERT_EQ(length, 4);
    EXPECT_EQ(atr[3], c.seat);

    uint8_t response[ZT_RESPONSE_SIZE];
    EXPECT_EQ(sam_slt_protocol(handle, c.sam, 5, kGetChallenge.data(), &length, response), 0);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(response[0], c.seat);

    const uint8_t block[] = {0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89};
    uint8_t answer[ZT_LEGACY_BLOCK_SIZE];
    EXPECT_EQ(sam_protocol_ext(handle, c.sam, sizeof block, block, &length, answer), 0);
    // Three bytes of header, the card's three and the LRC. For SAM 1, which is seat 2, the block
    // is 00 00 03 02 90 00 91.
    ASSERT_EQ(length, 7);
    EXPECT_EQ(answer[3], c.seat);
    // The card saw the same APDU twice: the block call took off the header and the LRC before
    // sending. The reset does not count as something received.
    EXPECT_EQ(cards[c.seat]->Received(), (std::vector<Bytes>{kGetChallenge, kGetChallenge}));
}

TEST_F(LegacyCard, ShortNamesUseTheCardSeatAndTheFirstSam) {
    uint8_t atr[ZT_ATR_SIZE];
    EXPECT_EQ(cpu_reset(handle, atr), 0);  // not the ATR's length
    EXPECT_EQ(atr[3], 0);
    int16_t length = 0;
    EXPECT_EQ(sam_reset(handle, &length, atr), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(atr[3], 2);

    const uint8_t block[] = {0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89};
    uint8_t answer[ZT_LEGACY_BLOCK_SIZE];
    EXPECT_EQ(cpu_protocol(handle, sizeof block, block, answer), 0);
    EXPECT_EQ(answer[3], 0);
    EXPECT_EQ(cpu_comres(handle, sizeof block, block, answer), 0);
    EXPECT_EQ(sam_protocol(handle, sizeof block, block, answer), 0);
    EXPECT_EQ(answer[3], 2);
    EXPECT_EQ(sam_comres(handle, sizeof block, block, answer), 0);
    // Two each, from the `_protocol` and the `_comres` call. This is what shows that the `_comres`
    // names reach the same seats, as their answers are not looked at above.
    EXPECT_EQ(cards[0]->Received().size(), 2u);
    EXPECT_EQ(cards[2]->Received().size(), 2u);
}

TEST_F(LegacyCard, PowerOnIsAResetWithoutAnswerAndPowerDownFollowsTheNumbering) {
    EXPECT_EQ(sam_slt_power_on(handle, 4), 0);  // not the ATR's length
    // Number 4 is seat 5. The names without a number, below, use seat 2, which is number 1.
    EXPECT_TRUE(cards[5]->IsPowered());
    EXPECT_EQ(sam_slt_power_down(handle, 4), 0);
    EXPECT_FALSE(cards[5]->IsPowered());

    EXPECT_EQ(sam_power_on(handle), 0);
    EXPECT_TRUE(cards[2]->IsPowered());
    EXPECT_EQ(sam_power_down(handle), 0);
    EXPECT_FALSE(cards[2]->IsPowered());
}

// ---- the block exchange ----------------------------------------------------

struct BlockCase {
    // `name` becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    Bytes request;
    Bytes cardAnswer;
    Bytes expected;
};

class LegacyBlockExchange : public LegacySimReader, public ::testing::WithParamInterface<BlockCase> {};

// Both requests are 9 bytes, so 9 - 4 = 5 bytes of APDU go to the card, even in the second one,
// where LEN and LRC are 00. NAD and PCB are copied from the request, while LEN and LRC are worked
// out from the answer: 00 ^ 00 ^ 02 ^ 90 ^ 00 = 92 in the first, E0 in the second.
INSTANTIATE_TEST_SUITE_P(
    Blocks, LegacyBlockExchange,
    ::testing::Values(
        // The INF of the request is the APDU, whatever its LEN byte and LRC say.
        BlockCase{"StatusWordOnly", {0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89}, {0x90, 0x00},
                  {0x00, 0x00, 0x02, 0x90, 0x00, 0x92}},
        BlockCase{"NadAndPcbComeBack", {0x21, 0x40, 0x00, 0x00, 0x84, 0x00, 0x00, 0x08, 0x00}, {0x12, 0x90, 0x00},
                  {0x21, 0x40, 0x03, 0x12, 0x90, 0x00, 0x21 ^ 0x40 ^ 0x03 ^ 0x12 ^ 0x90}}),
    [](const auto& info) { return info.param.name; });

TEST_P(LegacyBlockExchange, TheApduGoesAloneAndTheAnswerComesBackAsABlock) {
    const BlockCase& c = GetParam();
    auto card = std::make_shared<sim::CpuCard>();
    card->SetDefaultResponse(c.cardAnswer);
    device->InsertCpuCard(0, card);
    uint8_t atr[ZT_ATR_SIZE];
    ASSERT_EQ(cpu_reset(handle, atr), 0);

    // Four bytes more than the largest block, so that the byte behind the answer can be checked
    // without leaving the array.
    uint8_t answer[ZT_LEGACY_BLOCK_SIZE + 4];
    std::memset(answer, kUntouched, sizeof answer);
    int16_t length = 0;
    // SAM number 0 is none of the SAMs and so falls to the card seat, where the card was put.
    ASSERT_EQ(sam_protocol_ext(handle, 0, static_cast<int16_t>(c.request.size()), c.request.data(), &length, answer),
              0);
    EXPECT_EQ(card->Received(), (std::vector<Bytes>{kGetChallenge}));
    ASSERT_EQ(length, static_cast<int16_t>(c.expected.size()));
    EXPECT_EQ(Bytes(answer, answer + length), c.expected);
    EXPECT_EQ(answer[length], kUntouched);
}

using LegacyBlockLimits = LegacySimReader;

// LEN is one byte: a longer answer has no block, and nothing is written.
TEST_F(LegacyBlockLimits, BlockAnswerLongerThanLenCanCountIsRefused) {
    // `length` bytes of card answer, the status word last.
    const auto answerOf = [](std::size_t length) {
        // `length` must be at least 2, or the index of the status word would wrap around.
        Bytes answer(length, 0x5A);
        answer[length - 2] = 0x90;
        answer[length - 1] = 0x00;
        return answer;
    };
    auto card = std::make_shared<sim::CpuCard>();
    // 254 bytes of data and the status word, one more than LEN can hold.
    card->SetDefaultResponse(answerOf(256));
    device->InsertCpuCard(0, card);
    uint8_t atr[ZT_ATR_SIZE];
    ASSERT_EQ(cpu_reset(handle, atr), 0);

    const uint8_t block[] = {0x00, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x00, 0xB5};
    uint8_t answer[ZT_LEGACY_BLOCK_SIZE];
    std::memset(answer, kUntouched, sizeof answer);
    int16_t length = 0x7777;
    EXPECT_EQ(sam_protocol_ext(handle, 0, sizeof block, block, &length, answer), ErrBufferOverflow);
    EXPECT_EQ(length, 0x7777);
    EXPECT_EQ(answer[0], kUntouched);

    // The same card with one byte less, the longest answer that still fits: 3 + 255 + 1 = 259
    // bytes of block, the whole buffer.
    card->SetDefaultResponse(answerOf(255));
    EXPECT_EQ(sam_protocol_ext(handle, 0, sizeof block, block, &length, answer), 0);
    EXPECT_EQ(length, ZT_LEGACY_BLOCK_SIZE);
    EXPECT_EQ(answer[2], 255);
}

// A block needs NAD, PCB, LEN and LRC at least; a negative length is no block.
TEST_F(LegacyBlockLimits, BlocksWithoutRoomForTheirFrameAreRefusedUnsent) {
    const uint8_t block[] = {0x00, 0x00, 0x00, 0x00};
    uint8_t answer[ZT_LEGACY_BLOCK_SIZE];
    // 3 is the longest length still too short for the frame; 0 and the two negative ones must not
    // turn into a huge APDU length when 4 is taken off.
    for (int16_t length : {int16_t{-1}, int16_t{-32768}, int16_t{0}, int16_t{3}}) {
        int16_t responseLength = 0x7777;
        EXPECT_EQ(sam_protocol_ext(handle, 0, length, block, &responseLength, answer), ErrDataLength) << length;
        EXPECT_EQ(cpu_protocol(handle, length, block, answer), ErrDataLength) << length;
        EXPECT_EQ(responseLength, 0x7777);
    }
    EXPECT_TRUE(sentCodes().empty());
}

}  // namespace
}  // namespace zt::test
