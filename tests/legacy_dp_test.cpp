// The legacy functions that take their own route on readers of the older
// DP generation: card power, the card check, the serial number, the card
// status, PIN entry with a key, SAM power-on and the block exchange. The
// reader is a real ReaderDP opened through ic_init; its protocol answers
// from a script and records every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "command/dp_codes.h"
#include "support/scripted_protocol.h"
#include "ztReader.h"

namespace zt::test {
namespace {

namespace dp = reader::command::dp;

constexpr uint8_t kUntouched = 0xEE;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The address byte of a contact seat, four zero bytes, then `more`.
Bytes seatRequest(uint8_t number, const Bytes& more) {
    Bytes request(5 + more.size(), 0x00);
    request[0] = static_cast<uint8_t>(dp::kSeatUnit | number);
    std::copy(more.begin(), more.end(), request.begin() + 5);
    return request;
}

class LegacyDp : public ::testing::Test {
protected:
    void SetUp() override {
        bench.install();
        // The newer generation's probe meets silence; the version request of
        // the older one is answered.
        bench.script->push({ErrTimeout, {}, 0});
        answer(bytesOf("DP-READER V1.0"));
        static std::atomic<uint16_t> next{32000};
        const int64_t opened = ic_init(next++, 9600);
        ASSERT_GE(opened, 0);
        handle = static_cast<uint64_t>(opened);
        bench.script->whenEmpty = {ResultOk, {}, 0};
        std::lock_guard<std::mutex> guard(bench.script->lock);
        bench.script->sent.clear();
    }
    void TearDown() override {
        ic_exit(handle);
        DoubleBench::uninstall();
    }

    void answer(Bytes response, int32_t result = ResultOk) { bench.script->push({result, std::move(response), 0}); }
    std::vector<SentCommand> sent() { return bench.script->log(); }
    std::vector<uint32_t> codes() { return bench.sentCodes(); }

    DoubleBench bench;
    uint64_t handle = 0;
};

TEST_F(LegacyDp, TurnOnAndOffSendTheTurnOnCommandAndAnswerItsResult) {
    answer({}, -141);
    EXPECT_EQ(turn_on(handle), -141);  // a device status, unchanged in 16 bits
    EXPECT_EQ(turn_off(handle), 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{dp::kTurnOn, dp::kTurnOn}));
}

struct CheckCase {
    const char* name;
    Bytes start;          // the card's first bytes, as the read answers them
    int16_t result;
    std::size_t turnsAfter;
};

class LegacyDpCardCheck : public LegacyDp, public ::testing::WithParamInterface<CheckCase> {};

INSTANTIATE_TEST_SUITE_P(Cards, LegacyDpCardCheck,
                         ::testing::Values(CheckCase{"Sle4428", {0x92, 0x23, 0x10, 0x91}, 31, 0},
                                           CheckCase{"OtherCard", {0x92, 0x23, 0x10, 0x90}, ErrNoCardDetected, 15}),
                         [](const auto& info) { return info.param.name; });

// Six power switches, the read, and fifteen more when no SLE4428 answered.
TEST_P(LegacyDpCardCheck, SwitchesPowerAroundTheRead) {
    const CheckCase& c = GetParam();
    for (int i = 0; i < 6; ++i) answer({}, i % 2 == 0 ? ResultOk : ErrNoResponse);  // their results do not count
    answer(c.start);
    EXPECT_EQ(chk_card(handle), c.result);
    std::vector<uint32_t> expected(6, dp::kTurnOn);
    expected.push_back(dp::kMemoryRead);
    expected.insert(expected.end(), c.turnsAfter, dp::kTurnOn);
    EXPECT_EQ(codes(), expected);
}

TEST_F(LegacyDp, SerialNumberWriteTakesExactlySixteenOfTheFirstCharacters) {
    const char serial[] = "0123456789ABCDEFGH";
    EXPECT_EQ(swr_snr(handle, 15, serial), ErrDataLength);
    EXPECT_EQ(swr_snr(handle, -1, serial), ErrDataLength);
    EXPECT_EQ(swr_snr(handle, 16, "0123456789"), ErrDataLength);  // the text ends first
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(swr_snr(handle, 16, serial), 0);
    ASSERT_EQ(codes(), (std::vector<uint32_t>{dp::kWriteSerialNumber}));
    const Bytes request = sent()[0].request;
    ASSERT_GE(request.size(), 16u);
    EXPECT_EQ(Bytes(request.end() - 16, request.end()), bytesOf("0123456789ABCDEF"));
}

TEST_F(LegacyDp, CardStatusIsTheStatusByteAndStaysUnwrittenOnFailure) {
    answer({0x31});
    int16_t status = 0x7777;
    EXPECT_EQ(get_status(handle, &status), 0);
    EXPECT_EQ(status, 0x31);

    answer({}, ErrNoResponse);
    status = 0x7777;
    EXPECT_EQ(get_status0(handle, &status), ErrNoResponse);
    EXPECT_EQ(status, 0x7777);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{dp::kCardStatus, dp::kCardStatus}));
}

TEST_F(LegacyDp, KeyboardInputHandsTheKeyOverAndCopiesTheText) {
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    answer({});                                // setup
    answer({});                                // ciphering on
    answer({});                                // key download
    answer({0x00, 0x04, '1', '2', '3', '4'});  // the PIN read
    char text[ZT_PIN_TEXT_SIZE];
    std::memset(text, kUntouched, sizeof text);
    EXPECT_EQ(get_keyboard_input(handle, 4, 20, 1, key, text), 0);
    EXPECT_STREQ(text, "1234");
    ASSERT_EQ(codes(), (std::vector<uint32_t>{dp::kPinSetup, dp::kPinCiphering, dp::kPinKeyDownload, dp::kPinRead}));
    const Bytes download = sent()[2].request;
    EXPECT_NE(std::search(download.begin(), download.end(), key, key + 8), download.end());

    // Without its key the entry is refused unsent; a key not asked for is not read.
    EXPECT_EQ(get_keyboard_input(handle, 4, 20, 1, nullptr, text), ErrParameter);
    EXPECT_EQ(codes().size(), 4u);
    answer({});
    answer({});
    answer({0x00, 0x02, '5', '6'});
    EXPECT_EQ(get_keyboard_input(handle, 2, 20, 0, nullptr, text), 0);
    EXPECT_STREQ(text, "56");
}

// The SAM numbers go to these readers unmapped.
TEST_F(LegacyDp, SamPowerAndBlockExchangeKeepTheOldNumber) {
    EXPECT_EQ(sam_slt_power_on(handle, 1), 0);
    EXPECT_EQ(sam_power_on(handle), 0);
    const Bytes block = {0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89};
    const Bytes answerBlock = {0x00, 0x00, 0x02, 0x90, 0x00, 0x92};
    answer(answerBlock);
    uint8_t response[ZT_LEGACY_BLOCK_SIZE + 1];
    std::memset(response, kUntouched, sizeof response);
    int16_t length = 0;
    EXPECT_EQ(sam_protocol_ext(handle, 4, static_cast<int16_t>(block.size()), block.data(), &length, response), 0);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(Bytes(response, response + 6), answerBlock);
    EXPECT_EQ(response[6], kUntouched);
    answer(answerBlock);
    EXPECT_EQ(cpu_protocol(handle, static_cast<int16_t>(block.size()), block.data(), response), 0);

    const std::vector<SentCommand> log = sent();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].code, dp::kTurnOn);
    EXPECT_EQ(log[0].request, seatRequest(1, {}));
    EXPECT_EQ(log[1].request, seatRequest(1, {}));
    EXPECT_EQ(log[2].code, dp::kBlockExchange);
    EXPECT_EQ(log[2].request, seatRequest(4, block));
    EXPECT_EQ(log[3].request, seatRequest(0, block));
}

// An answer block longer than a block can be is refused whole.
TEST_F(LegacyDp, AnAnswerBlockPastItsSizeIsRefusedAndNothingWritten) {
    const uint8_t block[] = {0x00, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x00, 0xB5};
    answer(Bytes(ZT_LEGACY_BLOCK_SIZE + 1, 0x5A));
    uint8_t response[ZT_LEGACY_BLOCK_SIZE + 8];
    std::memset(response, kUntouched, sizeof response);
    int16_t length = 0x7777;
    EXPECT_EQ(sam_protocol_ext(handle, 0, sizeof block, block, &length, response), ErrBufferOverflow);
    EXPECT_EQ(length, 0x7777);
    EXPECT_EQ(std::count(response, response + sizeof response, kUntouched), static_cast<long>(sizeof response));
}

}  // namespace
}  // namespace zt::test
