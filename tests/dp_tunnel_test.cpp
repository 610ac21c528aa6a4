// The contactless front-end tunnel: the chip frame inside the tunnel request,
// and every kind of answer a front-end (or a device lying about one) gives,
// told apart in the order the fixed frames demand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/command.h"
#include "command/dp_codes.h"
#include "protocol/dp_tunnel.h"
#include "support/dp_reader_bench.h"

namespace zt::test {
namespace {

using reader::protocol::ChipDataExchange;
using reader::protocol::ChipExchange;
namespace dp = reader::command::dp;

// The activation command most tests here send. A matching answer carries 0x4B, one above 0x4A, as
// its response code.
const Bytes kListTarget = {0x4A, 0x01, 0x00};

// Answers every tunnel command with one scripted result and answer data.
struct Tunnel {
    int32_t result = ResultOk;
    Bytes response;
    std::vector<Bytes> requests;

    reader::protocol::CommandSender sender() {
        // The lambda holds only this, so the Tunnel must outlive the sender, and result and
        // response are read anew at each call. The request is recorded before the reply, so a test
        // can prove both what was sent and that nothing was.
        return [this](reader::command::Command& command) {
            EXPECT_EQ(command.code, dp::kTunnel);
            requests.push_back(command.request);
            command.response = response;
            return result;
        };
    }
};

TEST(DpTunnel, CommandBytesTravelInsideAChipFrame) {
    struct Case {
        Bytes commandBytes;
        Bytes request;
    };
    // A request is 0x80 and four zero bytes, then 00 00 FF, LEN, LCS, D4, the command bytes and a
    // data check. LEN counts D4 and the command bytes, so three of them give 04, and LCS FC brings
    // the sum to 0x100. The data check works the same way from D4 on: D4 + 4A + 01 + 00 = 0x11F,
    // whose low byte 1F needs E1.
    const std::vector<Case> cases = {
        {{0x4A, 0x01, 0x00},
         {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x04, 0xFC, 0xD4, 0x4A, 0x01, 0x00, 0xE1}},
        {{0x32, 0x01, 0x00},
         {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x04, 0xFC, 0xD4, 0x32, 0x01, 0x00, 0xF9}},
    };
    for (const Case& c : cases) {
        Tunnel tunnel;
        tunnel.response = chipAnswer(c.commandBytes[0], {});
        Bytes answer;
        EXPECT_EQ(ChipExchange(tunnel.sender(), c.commandBytes, answer), ResultOk);
        ASSERT_EQ(tunnel.requests.size(), 1u);
        EXPECT_EQ(tunnel.requests[0], c.request);
    }

    Tunnel tunnel;
    tunnel.response = chipAnswer(0x40, {0x00, 0xAB});
    Bytes answer;
    EXPECT_EQ(ChipDataExchange(tunnel.sender(), 0x30, Bytes{0x04}, answer), ResultOk);
    // ChipDataExchange puts 40 01 ahead of its command 30 and data 04. The leading 00 of the
    // answer data is handed over with the rest.
    EXPECT_EQ(tunnel.requests.at(0), chipRequest({0x40, 0x01, 0x30, 0x04}));
    EXPECT_EQ(answer, (Bytes{0x00, 0xAB}));
}

TEST(DpTunnel, AnswersAreToldApartInOrder) {
    const Bytes ack = kChipAck;
    const Bytes nack = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    const Bytes errorFrame = {0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00};
    // A well-framed answer of no target to the activation, and variants of it.
    const Bytes good = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x03, 0xFD, 0xD5, 0x4B, 0x00, 0xE0, 0x00};
    // Each variant starts from a fresh copy of good. Bytes 0 to 5 are the acknowledgement, 6 to 8
    // the start code, 9 LEN, 10 LCS, 11 the frame identifier, 12 the response code, 13 the data,
    // 14 the data check and 15 the postamble.
    auto with = [&good](std::size_t at, uint8_t value) {
        Bytes changed = good;
        changed[at] = value;
        return changed;
    };
    // D5 + 4D + 00 = 0x122, so the check must become DE. Left at E0, this would be just another
    // bad data check.
    Bytes otherCommand = with(12, 0x4D);
    otherCommand[14] = 0xDE;  // its data check still holds
    struct Case {
        const char* what;
        Bytes response;
        int32_t result;
    };
    // A negative acknowledgement or an error frame is known by its leading bytes, whatever
    // follows. The error frame must be matched before the acknowledgement is demanded, or its
    // first six bytes would count as not acknowledged. The sum from D5 runs through the postamble:
    // D5 + 4B + 00 + E0 = 0x200, and a postamble of 01 spoils it.
    const std::vector<Case> cases = {
        {"no target", good, ResultOk},
        {"negative acknowledgement", nack, dp::kErrChipNotAcknowledged},
        {"error frame", errorFrame, dp::kErrChipErrorFrame},
        {"acknowledgement alone", ack, dp::kErrChipMalformed},
        {"nothing", {}, dp::kErrChipMalformed},
        {"seven bytes", ack + Bytes{0x00}, dp::kErrChipMalformed},
        {"eight bytes, no error frame", ack + Bytes{0x00, 0x00}, dp::kErrChipMalformed},
        {"error frame, then more", errorFrame + Bytes{0x00}, dp::kErrChipErrorFrame},
        {"negative acknowledgement, then more", nack + good, dp::kErrChipNotAcknowledged},
        {"no acknowledgement", with(4, 0x00), dp::kErrChipNotAcknowledged},
        {"acknowledgement and seven bytes", Bytes(good.begin(), good.begin() + 13), dp::kErrChipMalformed},
        {"no start code", with(8, 0x00), dp::kErrChipMalformed},
        {"wrong frame identifier", with(11, 0xD4), dp::kErrChipMalformed},
        {"LEN and LCS disagree", with(10, 0xFE), dp::kErrChipNotAcknowledged},
        {"bad data check", with(14, 0xE1), dp::kErrChipNotAcknowledged},
        {"answer to another command", otherCommand, dp::kErrChipNotAcknowledged},
        {"data check covers the postamble", with(15, 0x01), dp::kErrChipNotAcknowledged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tunnel tunnel;
        tunnel.response = c.response;
        // The 0xEE marker shows that a refused answer leaves the caller's bytes alone.
        Bytes answer = {0xEE};
        EXPECT_EQ(ChipExchange(tunnel.sender(), kListTarget, answer), c.result);
        EXPECT_EQ(answer, c.result == ResultOk ? Bytes{0x00} : Bytes{0xEE});
    }

    // Start code and length both wrong: the framing check answers first.
    Bytes both = with(8, 0x00);
    // Byte 10 is LCS. Wrong on its own it gives not acknowledged, so the malformed result proves
    // the order.
    both[10] = 0xFE;
    Tunnel tunnel;
    tunnel.response = both;
    Bytes answer;
    EXPECT_EQ(ChipExchange(tunnel.sender(), kListTarget, answer), dp::kErrChipMalformed);
}

// A front-end frame whose checks all hold but whose LEN claims more (or
// less) than a response code: nothing may be read past the answer.
TEST(DpTunnel, LenThatReachesPastTheAnswerIsMalformed) {
    // LEN 0x20 claims 32 bytes where the body has four, and LEN 0x01 has no room for both D5 and
    // the response code. LCS becomes E0 or FF to agree with LEN, and the data check DE fits the
    // body sum 0x122, so the length alone decides the result.
    for (uint8_t len : {uint8_t{0x20}, uint8_t{0x01}}) {
        SCOPED_TRACE(int{len});
        const Bytes body = {0xD5, 0x4B, 0x01, 0x01};
        Bytes frame = kChipAck + Bytes{0x00, 0x00, 0xFF, len, static_cast<uint8_t>(0x100 - len)} + body;
        frame.push_back(static_cast<uint8_t>(0x100 - sumByte(body)));
        Tunnel tunnel;
        tunnel.response = frame;
        Bytes answer = {0xEE};
        EXPECT_EQ(ChipExchange(tunnel.sender(), kListTarget, answer), dp::kErrChipMalformed);
        EXPECT_EQ(answer, Bytes{0xEE});
    }
}

TEST(DpTunnel, ExchangeResultsPassThrough) {
    Tunnel failed;
    failed.result = ErrTimeout;
    // The answer is well formed on purpose: the failed exchange must win over it, and its data
    // must not reach the caller.
    failed.response = chipAnswer(0x4A, {0x00});
    Bytes answer = {0xEE};
    EXPECT_EQ(ChipExchange(failed.sender(), kListTarget, answer), ErrTimeout);
    EXPECT_EQ(answer, Bytes{0xEE});

    // An unlisted device status is a positive result; the answer still counts.
    Tunnel unlisted;
    unlisted.result = 4;
    unlisted.response = chipAnswer(0x4A, {0x00});
    EXPECT_EQ(ChipExchange(unlisted.sender(), kListTarget, answer), 4);
    EXPECT_EQ(answer, Bytes{0x00});
}

TEST(DpTunnel, CommandBytesBeyondOneFrameAreRefusedUnsent) {
    Tunnel tunnel;
    tunnel.response = chipAnswer(0x40, {0x00});
    Bytes answer;
    // LEN is one byte and counts D4 as well, so LEN FF means 254 command bytes. Filling them with
    // 0x40 makes the scripted answer match the first one.
    const Bytes fits(reader::protocol::kMaxChipCommandBytes, 0x40);
    EXPECT_EQ(ChipExchange(tunnel.sender(), fits, answer), ResultOk);
    EXPECT_EQ(tunnel.requests.at(0)[8], 0xFF);  // LEN

    const Bytes tooLong(reader::protocol::kMaxChipCommandBytes + 1, 0x40);
    EXPECT_EQ(ChipExchange(tunnel.sender(), tooLong, answer), ErrDataLength);
    // 40, 01 and A0 go ahead of the 252 data bytes, which makes 255 command bytes, one too many.
    EXPECT_EQ(ChipDataExchange(tunnel.sender(), 0xA0, Bytes(252, 0x00), answer), ErrDataLength);
    EXPECT_EQ(ChipExchange(tunnel.sender(), Bytes{}, answer), ErrDataLength);
    // The count is still one, so the three refusals came before the sender was called.
    EXPECT_EQ(tunnel.requests.size(), 1u);
}

}  // namespace
}  // namespace zt::test
