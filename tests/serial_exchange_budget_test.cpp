// One time-out covers a whole exchange on a serial port: a device that
// trickles its answer a byte at a time cannot hold the reader (and its lock)
// for the header read's time-out and then the rest read's time-out again.
// Both frame protocols on a scripted port whose clock moves on by what each
// system read takes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "command/command.h"
#include "common/result_codes.h"
#include "protocol/protocol_ztdp.h"
#include "protocol/protocol_ztrp.h"
#include "support/byte_link.h"
#include "support/dp_frames.h"
#include "support/scripted_serial_port.h"

namespace zt::test {
namespace {

using reader::command::Command;

constexpr uint32_t kTimeoutMs = 5500;
constexpr uint32_t kByteEveryMs = 900;

struct Case {
    const char* name;
    std::function<std::unique_ptr<reader::protocol::Protocol>()> makeProtocol;
    uint32_t code;
    Bytes answer;
};

TEST(SerialExchangeBudget, ATricklingAnswerEndsWithinOneTimeout) {
    const Case cases[] = {
        {"RP",
         [] {
             auto rp = std::make_unique<reader::protocol::ProtocolZTRP>();
             rp->sequence = 0x5A;
             return rp;
         },
         0x01, rpFrame({0x00, 0x00, 0x5A, 'V', '1', '.', '0', '0', '0'})},
        {"DP", [] { return std::make_unique<reader::protocol::ProtocolZTDP>(); }, 0xB0,
         dpAnswer(0x00, {'D', 'P', ' ', 'V', '1', '.', '0', '0', '0'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<PortScript>();
        auto port = MakeScriptedComReader("COM3", "115200", script);
        ASSERT_EQ(port->Open(), ResultOk);
        port->SetTimeout(kTimeoutMs);
        // The whole answer would take 12.6 s; reads with a time-out each
        // held the exchange for 9 s and more.
        ASSERT_EQ(c.answer.size(), 14u);
        for (uint8_t byte : c.answer) script->reads.push_back({true, {byte}, kByteEveryMs});
        const std::unique_ptr<reader::protocol::Protocol> protocol = c.makeProtocol();
        Command command(c.code);
        const uint64_t start = script->nowMs;

        EXPECT_EQ(protocol->Exchange(command, *port), ErrTimeout);
        // The read that was under way when the time ran out may finish.
        EXPECT_LE(script->nowMs - start, kTimeoutMs + kByteEveryMs);
        EXPECT_TRUE(command.response.empty());
    }
}

// The probe of a fresh port waits 35 ms for the device; the bytes of its
// answer take their own time on a slow line on top of that.
TEST(SerialExchangeBudget, AProbeAnswerAtLineSpeedFitsAtTheSlowestCommonBaudRate) {
    auto script = std::make_shared<PortScript>();
    auto port = MakeScriptedComReader("COM3", "9600", script);
    ASSERT_EQ(port->Open(), ResultOk);
    auto rp = std::make_unique<reader::protocol::ProtocolZTRP>();
    rp->sequence = 0x5A;
    // Status 00 00, the sequence echo, a 16-byte device information block.
    Bytes payload(3 + 16, 0x11);
    payload[0] = 0x00;
    payload[1] = 0x00;
    payload[2] = 0x5A;
    const Bytes info(payload.begin() + 3, payload.end());
    const Bytes answer = rpFrame(payload);
    // The device starts after 15 ms; then each byte takes its 1.04 ms.
    constexpr uint32_t kDeviceStartsMs = 15;
    script->reads.push_back({true, {answer[0]}, kDeviceStartsMs});
    for (std::size_t i = 1; i < answer.size(); ++i) script->reads.push_back({true, {answer[i]}, 1});
    Command command(0x01);

    EXPECT_EQ(rp->Exchange(command, *port), ResultOk);
    EXPECT_EQ(command.response, info);
}

}  // namespace
}  // namespace zt::test
