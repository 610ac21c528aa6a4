// Answers that come after their exchange has given up: a device (or a PIN
// pad whose user presses the last key just too late) that answers a command
// once the host has timed out must not have that answer taken for the
// answer of the next command, and what it held must not reach the frame
// trace in clear. Both generations, serial and USB, through the exports and
// the device models; then the frame protocol alone on a scripted line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "command/command.h"
#include "command/dp_codes.h"
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "dp_device.h"
#include "hid_sim.h"
#include "protocol/protocol_ztrp.h"
#include "readerimpl/frame_trace.h"
#include "readerimpl/reader_base.h"
#include "readerimpl/usb_reader.h"
#include "readerimpl/usb_tables.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "support/byte_link.h"
#include "ztReader.h"

namespace zt::test {
namespace {

using reader::command::Command;
using reader::readerimpl::FrameTrace;
namespace dp = reader::command::dp;
namespace rp = reader::command::rp;

const Bytes kPsc = {0x5A, 0xC3, 0x7E};
// How the PSC would stand in a trace line.
constexpr char kPscInClear[] = "5A C3 7E";
constexpr uint8_t kCardStatus = 0x01;
const std::string kDpVersion = "DP-LATE V1.00";

class TraceText : public platform::AppendFile {
public:
    explicit TraceText(std::shared_ptr<std::string> text, std::shared_ptr<std::mutex> lock)
        : text_(std::move(text)), lock_(std::move(lock)) {}
    bool Append(std::string_view line) override {
        std::lock_guard<std::mutex> guard(*lock_);
        text_->append(line);
        return true;
    }

private:
    std::shared_ptr<std::string> text_;
    std::shared_ptr<std::mutex> lock_;
};

// Collects the frame trace while it lives.
class CollectedTrace {
public:
    CollectedTrace() { FrameTrace::UseFile(std::make_unique<TraceText>(text_, lock_)); }
    ~CollectedTrace() { FrameTrace::UseFile(nullptr); }
    std::string Text() const {
        std::lock_guard<std::mutex> guard(*lock_);
        return *text_;
    }

private:
    std::shared_ptr<std::string> text_ = std::make_shared<std::string>();
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};

enum class Generation { RP, DP };
enum class Line { Serial, Usb };

struct Kind {
    Generation generation;
    Line line;
    const char* name;
};

std::string freshNumber() {
    static std::atomic<int> next{26100};
    return std::to_string(next++);
}

class LateAnswer : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        const Kind kind = GetParam();
        const bool usb = kind.line == Line::Usb;
        const std::string port = (usb ? "USB" : "COM") + freshNumber();
        if (kind.generation == Generation::RP) {
            rpDevice = std::make_shared<sim::RpDevice>();
            rpDevice->SetCardStatusByte(kCardStatus);
            ports.Add(port, rpDevice);
        } else {
            dpDevice = std::make_shared<sim::DpDevice>(usb ? sim::DpLine::UsbPackets : sim::DpLine::Serial);
            dpDevice->SetVersion(kDpVersion);
            std::optional<sim::LoopbackOptions> options;
            if (usb) options = sim::LoopbackOptions{reader::readerimpl::kTransportUsb, reader::protocol::kFamilyDP};
            ports.Add(port, dpDevice, options);
        }
        ASSERT_EQ(ztDevOpen(port.c_str(), "115200", &handle), ResultOk);
    }
    void TearDown() override { ztDevClose(handle); }

    // The next password read answers the PSC, but only after the host gave up.
    void answerThePscLate() {
        if (rpDevice) {
            rpDevice->ForceStatus(0, rp::kReadPassword4442, 1, kPsc);
            rpDevice->InjectFault({sim::RpFault::Late, rp::kReadPassword4442});
        } else {
            dpDevice->ForceStatus(0, static_cast<uint8_t>(dp::kReadPassword4442), 1, kPsc);
            dpDevice->InjectFault({sim::DpFault::Late, static_cast<uint8_t>(dp::kReadPassword4442)});
        }
    }

    std::shared_ptr<sim::RpDevice> rpDevice;
    std::shared_ptr<sim::DpDevice> dpDevice;
    sim::ScopedSimulatedPorts ports;
    uint64_t handle = 0;
};

INSTANTIATE_TEST_SUITE_P(Kinds, LateAnswer,
                         ::testing::Values(Kind{Generation::RP, Line::Serial, "RpSerial"},
                                           Kind{Generation::RP, Line::Usb, "RpUsb"},
                                           Kind{Generation::DP, Line::Serial, "DpSerial"},
                                           Kind{Generation::DP, Line::Usb, "DpUsb"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The RP answer echoes the sequence byte the next request carries (it only
// advances on success), and a DP answer carries nothing to tell it by: only
// the line itself can keep the late PSC from being the next answer.
TEST_P(LateAnswer, ThePscOfATimedOutReadIsNotTheNextAnswerNorTracedInClear) {
    const CollectedTrace trace;
    answerThePscLate();
    uint8_t password[ZT_PASSWORD_4442_SIZE] = {};
    EXPECT_LT(ztReadPassword4442(handle, password), 0);

    if (rpDevice) {
        int32_t status = -1;
        EXPECT_EQ(ztGetCardStatus(handle, 0, &status), ResultOk);
        EXPECT_EQ(status, kCardStatus);
    } else {
        char version[ZT_VERSION_TEXT_SIZE] = {};
        EXPECT_GE(ztDevGetHardwareVer(handle, version), 0);
        EXPECT_EQ(std::string(version), kDpVersion);
    }
    // The reader goes on as before.
    char version[ZT_VERSION_TEXT_SIZE] = {};
    EXPECT_GT(ztDevGetHardwareVer(handle, version), 0);

    // Over the simulated ports only serial frames are traced (USB traces
    // its reports, the case below).
    if (GetParam().line == Line::Usb) return;
    const std::string text = trace.Text();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(kPscInClear), std::string::npos) << text;
}

// Over USB the transport traces the reports it moves: those the drain
// reads show their length only.
TEST(LateAnswerOverUsb, TheLateReportIsDrainedAndTracedByItsLengthOnly) {
    sim::ScopedSimHid hid;
    sim::SimHidIdentity identity;
    identity.serial = L"LATE-USB-1";
    const std::shared_ptr<sim::SimHidReader> simReader = hid.Attach(identity);
    auto device = std::make_shared<sim::RpDevice>();
    device->SetCardStatusByte(kCardStatus);
    device->InjectFault({sim::RpFault::Silent, rp::kReadPassword4442});
    simReader->Connect(device);
    reader::readerimpl::UsbReader usb("USB", "LATE-USB-1");
    ASSERT_EQ(usb.Open(), ResultOk);
    usb.SetTimeout(50);
    reader::protocol::ProtocolZTRP protocol;
    const CollectedTrace trace;

    Command read(rp::kReadPassword4442);
    EXPECT_LT(protocol.Exchange(read, usb), 0);
    // The answer the device owed comes now, ahead of anything else.
    const uint8_t echo = device->Log().back().sequence;
    const auto& format = reader::readerimpl::ReportFormatOf(reader::readerimpl::ReportMode::Feature);
    Bytes report(format.reportLength, reader::readerimpl::kPaddingByte);
    report[0] = format.reportId;
    const Bytes late = rpFrame({0x00, 0x00, echo, kPsc[0], kPsc[1], kPsc[2]});
    std::copy(late.begin(), late.end(), report.begin() + 1);
    simReader->QueueFeatureReport(report);

    Command status(rp::kGetCardStatus);
    EXPECT_EQ(protocol.Exchange(status, usb), ResultOk);
    EXPECT_EQ(status.response, Bytes{kCardStatus});
    const std::string text = trace.Text();
    EXPECT_NE(text.find(" < " + std::to_string(format.payloadLength) + " (masked)"), std::string::npos) << text;
    EXPECT_EQ(text.find(kPscInClear), std::string::npos) << text;
}

// The frame protocol alone: a late answer that comes after the line was
// drained cannot be told from the answer, but it is traced as secret.
class LateSecretTrace : public ::testing::Test {
protected:
    Bytes answerFrame(const Bytes& data) {
        Bytes payload{0x00, 0x00, protocol.sequence};
        payload.insert(payload.end(), data.begin(), data.end());
        return rpFrame(payload);
    }
    int32_t exchange(uint32_t code) {
        Command command(code);
        return protocol.Exchange(command, link);
    }

    reader::protocol::ProtocolZTRP protocol;
    ByteLink link;  // answers at once, or times out at once when it has nothing
    CollectedTrace trace;
};

TEST_F(LateSecretTrace, WhatFollowsASecretExchangeThatEndedEarlyIsMaskedUntilAnExchangeCompletes) {
    link.transportType = reader::readerimpl::kTransportSerial;  // frames are traced by the protocol
    link.answers = {{}, answerFrame(kPsc)};
    EXPECT_EQ(exchange(rp::kReadPassword4442), ErrTimeout);
    // The PSC reaches the line only after the drain: the next command takes
    // it, but the trace shows its length only.
    EXPECT_EQ(exchange(rp::kGetCardStatus), ResultOk);
    EXPECT_EQ(trace.Text().find(kPscInClear), std::string::npos) << trace.Text();

    // That exchange completed: the next one is traced in clear again.
    link.answers = {answerFrame({0x77, 0x88})};
    EXPECT_EQ(exchange(rp::kGetHardwareVer), ResultOk);
    EXPECT_NE(trace.Text().find("77 88"), std::string::npos) << trace.Text();
}

TEST_F(LateSecretTrace, OnlyTheExchangeAfterAFailureDrainsTheLine) {
    link.answers = {answerFrame({0x01})};
    EXPECT_EQ(exchange(rp::kGetCardStatus), ResultOk);
    link.answers = {answerFrame({0x01})};
    const std::size_t readsBefore = link.reads.size();
    EXPECT_EQ(exchange(rp::kGetCardStatus), ResultOk);
    EXPECT_EQ(link.reads.size() - readsBefore, 2u);  // header and rest, nothing else

    link.answers = {{}};
    EXPECT_EQ(exchange(rp::kGetCardStatus), ErrTimeout);
    link.answers = {answerFrame({0x01})};
    const std::size_t readsAfterFailure = link.reads.size();
    EXPECT_EQ(exchange(rp::kGetCardStatus), ResultOk);
    // The drain's read found the line quiet, then header and rest.
    ASSERT_EQ(link.reads.size() - readsAfterFailure, 3u);
    EXPECT_EQ(link.reads[readsAfterFailure].wanted, 1u);
}

}  // namespace
}  // namespace zt::test
