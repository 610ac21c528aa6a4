// The frame protocol against the RP device model, which was written from the
// wire format on its own: both ends must agree on frames, sequence bytes and
// the encrypted channel.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/command.h"
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "loopback_transport.h"
#include "protocol/protocol_ztrp.h"
#include "rp_device.h"

namespace {

using zt::Bytes;
using zt::reader::command::Command;
using zt::reader::protocol::ProtocolZTRP;
namespace rp = zt::reader::command::rp;

// The device is shared with the transport, so a test can set it up and look into it while the
// protocol talks to it. It has to be declared before the transport, whose initializer uses it.
struct SimulatedLine {
    std::shared_ptr<zt::sim::RpDevice> device = std::make_shared<zt::sim::RpDevice>();
    zt::sim::LoopbackTransport transport{device, "COM3", "9600"};
    ProtocolZTRP protocol;

    SimulatedLine() { transport.Open(); }

    int32_t send(uint32_t code, Bytes request, Bytes* response = nullptr) {
        Command command(code, std::move(request));
        const int32_t result = protocol.Exchange(command, transport);
        // The response is handed over whatever the result was, so the caller has to look at the
        // result first.
        if (response) *response = std::move(command.response);
        return result;
    }
};

TEST(ProtocolZTRPSim, PlainAndEncryptedExchangesMeetTheDevice) {
    for (uint8_t encrypted : {0, 1}) {
        SimulatedLine line;
        line.device->SetVersion("RP-SIM 1.0");
        line.protocol.encrypted = encrypted;
        // A new protocol starts at an arbitrary sequence, so the test measures the distance from
        // it.
        const uint8_t start = line.protocol.sequence;
        Bytes version;
        ASSERT_EQ(line.send(rp::kGetHardwareVer, {}, &version), zt::ResultOk) << int(encrypted);
        EXPECT_EQ(std::string(version.begin(), version.end()), "RP-SIM 1.0");
        // An encrypted exchange uses up two numbers, one for the challenge and one for the inner
        // request. The cast lets the sum wrap as the byte does: 0xFF plus 2 is 0x01.
        EXPECT_EQ(line.protocol.sequence, static_cast<uint8_t>(start + (encrypted ? 2 : 1)));
        int seen = 0;
        for (const zt::sim::RpCommandRecord& record : line.device->Log()) {
            // Other records, such as the request for the challenge, are passed over; the command
            // itself must have reached the device once and by the expected way.
            if (record.code != rp::kGetHardwareVer) continue;
            ++seen;
            EXPECT_EQ(record.viaChannel, encrypted == 1);
        }
        EXPECT_EQ(seen, 1) << int(encrypted);
    }
}

TEST(ProtocolZTRPSim, RemarkWriteGoesThroughTheChannel) {
    SimulatedLine line;
    // The encrypted flag is left at 0: the protocol chooses the channel for a remark write by
    // itself. The byte 0x03 is the length of the text.
    ASSERT_EQ(line.send(rp::kRemark, {rp::kRemarkWrite, 0x03, 'A', 'B', 'C'}), zt::ResultOk);
    EXPECT_EQ(line.device->Remark(), "ABC");
    Bytes remark;
    ASSERT_EQ(line.send(rp::kRemark, {rp::kRemarkRead}, &remark), zt::ResultOk);
    EXPECT_EQ(std::string(remark.begin(), remark.end()), "ABC");
}

TEST(ProtocolZTRPSim, DeviceStatusAndLineFaults) {
    struct Case {
        const char* name;
        zt::sim::RpFault fault;
        int32_t result;
    };
    const Case cases[] = {
        {"silent", zt::sim::RpFault::Silent, zt::ErrTimeout},
        // An answer echoing another byte answers no request of this exchange.
        {"sequence", zt::sim::RpFault::WrongSequence, zt::ErrTimeout},
        {"check", zt::sim::RpFault::WrongCheck, zt::ErrFrameFormat},
        {"cut short", zt::sim::RpFault::CutShort, zt::ErrTimeout},
        {"start", zt::sim::RpFault::WrongStart, zt::ErrFrameFormat},
        {"end", zt::sim::RpFault::WrongEnd, zt::ErrFrameFormat},
    };
    for (const Case& c : cases) {
        SimulatedLine line;
        line.device->InjectFault({c.fault, {}, 1, 0});
        const uint8_t before = line.protocol.sequence;
        EXPECT_EQ(line.send(rp::kGetCardStatus, {}), c.result) << c.name;
        // No answer the device still owes can echo the next request's byte.
        EXPECT_EQ(line.protocol.sequence, static_cast<uint8_t>(before == 0xFF ? 1 : before + 1)) << c.name;
        // The next exchange starts clean.
        EXPECT_EQ(line.send(rp::kGetCardStatus, {}), zt::ResultOk) << c.name;
    }
    SimulatedLine line;
    line.device->ForceStatus(0x1004);
    EXPECT_EQ(line.send(rp::kReadDeviceInfo, {}), zt::ErrCommandUnsupported);
}

}  // namespace
