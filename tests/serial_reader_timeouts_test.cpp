// The time-out an RP reader on a serial port waits with, through the reader
// core: a PIN entry or a card swipe lengthens it and gives back the one that
// was in force, also when several threads wait on one reader, and a port
// that the core opens again after a communication error or a close waits as
// long as before. The port is scripted; a recording protocol notes the
// port's read time-out at every exchange.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/command.h"
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "reader/protocol_factory.h"
#include "reader/reader_rp.h"
#include "readerimpl/transport_factory.h"
#include "support/scripted_serial_port.h"

namespace zt::test {
namespace {

namespace rp = reader::command::rp;
using reader::ReaderRP;

constexpr uint32_t kOpenMs = 35;
constexpr uint32_t kOpenedMs = 5500;
constexpr std::size_t kTrackRecordSize = 229;

// Time-out 5500 ms, largest frame 1024, configuration area 2048.
const Bytes kInfoBlock = {0x15, 0x7C, 0x04, 0x00, 0x08, 0x00, 0x04, 0x00,
                          0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

struct Exchanged {
    uint32_t code;
    Bytes request;
    uint32_t portReadMs;  // the port's read time-out during the exchange
};

// What the device answers and what the protocol saw. Every exchange runs
// under the reader lock, so the log needs no lock of its own.
struct DeviceScript {
    std::shared_ptr<PortScript> port = std::make_shared<PortScript>();
    std::vector<Exchanged> log;
    // The next command with this code fails as a broken line does.
    uint32_t breakLineOn = 0;
    int32_t userWaitResult = ResultOk;

    std::vector<Exchanged> sent(uint32_t code) const {
        std::vector<Exchanged> found;
        for (const Exchanged& e : log)
            if (e.code == code) found.push_back(e);
        return found;
    }
};

class RecordingProtocol : public reader::protocol::Protocol {
public:
    explicit RecordingProtocol(std::shared_ptr<DeviceScript> script) : s_(std::move(script)) {}

    int32_t Exchange(reader::command::Command& command, reader::readerimpl::ReaderBase&) override {
        s_->log.push_back({command.code, command.request, s_->port->readConstant()});
        if (command.code == s_->breakLineOn) {
            s_->breakLineOn = 0;
            return ErrPortIo;
        }
        switch (command.code) {
        case rp::kReadDeviceInfo: command.response = kInfoBlock; return ResultOk;
        case rp::kPassGetInput: command.response = {0x04, '1', '2', '3', '4'}; return s_->userWaitResult;
        case rp::kReadMagCard: command.response = Bytes(kTrackRecordSize, 0x00); return s_->userWaitResult;
        default: command.response = {'V', '1'}; return ResultOk;
        }
    }
    uint32_t FrameOverhead() const override { return 8; }
    int32_t MapStatus(uint32_t) const override { return ErrReaderUnknown; }

private:
    std::shared_ptr<DeviceScript> s_;
};

uint32_t userWaitMs(uint8_t seconds) { return seconds * 1000u + 500u; }

class SerialReaderTimeouts : public ::testing::Test {
protected:
    void SetUp() override {
        reader::readerimpl::SetTransportFactory(
            [port = device->port](reader::readerimpl::TransportKind, const std::string& name,
                                  const std::string& param) { return MakeScriptedComReader(name, param, port); });
        reader::SetProtocolFactory([script = device](int32_t) { return std::make_unique<RecordingProtocol>(script); });
    }
    void TearDown() override {
        reader::readerimpl::SetTransportFactory({});
        reader::SetProtocolFactory({});
    }

    std::shared_ptr<DeviceScript> device = std::make_shared<DeviceScript>();
};

struct UserWaitCase {
    const char* name;
    uint32_t code;
    std::function<int32_t(ReaderRP&, uint8_t seconds)> wait;
    int32_t answered;  // what the device answers the wait with
};

TEST_F(SerialReaderTimeouts, AUserWaitGivesBackTheTimeoutThatWasInForce) {
    const UserWaitCase cases[] = {
        {"PIN entry", rp::kPassGetInput,
         [](ReaderRP& r, uint8_t s) {
             std::string pin;
             return r.PassGetInput(s, 1, 0, pin);
         },
         ResultOk},
        {"unanswered PIN entry", rp::kPassGetInput,
         [](ReaderRP& r, uint8_t s) {
             std::string pin;
             return r.PassGetInput(s, 1, 0, pin);
         },
         ErrTimeout},
        {"card swipe", rp::kReadMagCard,
         [](ReaderRP& r, uint8_t s) {
             Bytes t1, t2, t3;
             return r.ReadMagCard(s, t1, t2, t3);
         },
         ResultOk},
    };
    for (const UserWaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->log.clear();
        device->userWaitResult = c.answered;
        ReaderRP reader("COM3", "9600");
        ASSERT_EQ(reader.Open(), ResultOk);
        ASSERT_EQ(device->port->readConstant(), kOpenedMs);

        // The serial transport keeps the largest time-out it was given; the
        // port must still go back to 5500 after every wait, not to that.
        for (uint8_t seconds : {10, 30, 10}) {
            EXPECT_EQ(c.wait(reader, seconds), c.answered);
            EXPECT_EQ(device->port->readConstant(), kOpenedMs);
        }
        const std::vector<Exchanged> waits = device->sent(c.code);
        ASSERT_EQ(waits.size(), 3u);
        EXPECT_EQ(waits[0].portReadMs, userWaitMs(10));
        EXPECT_EQ(waits[1].portReadMs, userWaitMs(30));
        EXPECT_EQ(waits[2].portReadMs, userWaitMs(10));

        std::string version;
        EXPECT_EQ(reader.GetHardwareVer(version), ResultOk);
        EXPECT_EQ(device->sent(rp::kGetHardwareVer).back().portReadMs, kOpenedMs);
    }
}

TEST_F(SerialReaderTimeouts, UserWaitsOfSeveralThreadsDoNotRestoreEachOthersTimeout) {
    ReaderRP reader("COM3", "9600");
    ASSERT_EQ(reader.Open(), ResultOk);
    constexpr int kRounds = 2000;
    // Both threads start together, so that their waits overlap. A spin, not
    // std::latch: the Windows build's atomic waits can miss their wake-up.
    std::atomic<int> ready{0};
    auto waitRepeatedly = [&](uint8_t seconds) {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            std::string pin;
            reader.PassGetInput(seconds, 1, 0, pin);
        }
    };
    std::thread longWaits(waitRepeatedly, 30);
    std::thread shortWaits(waitRepeatedly, 10);
    longWaits.join();
    shortWaits.join();

    const std::vector<Exchanged> waits = device->sent(rp::kPassGetInput);
    ASSERT_EQ(waits.size(), 2u * kRounds);
    int withAnothersTimeout = 0;
    for (const Exchanged& wait : waits) {
        // The request is the third byte, the seconds, the second byte.
        ASSERT_EQ(wait.request.size(), 3u);
        if (wait.portReadMs != userWaitMs(wait.request[1])) ++withAnothersTimeout;
    }
    EXPECT_EQ(withAnothersTimeout, 0);
    EXPECT_EQ(device->port->readConstant(), kOpenedMs);
}

struct ReopenCase {
    const char* name;
    std::function<void(ReaderRP&, DeviceScript&)> closePort;
};

TEST_F(SerialReaderTimeouts, APortOpenedAgainForAnExchangeWaitsAsLongAsBefore) {
    const ReopenCase cases[] = {
        {"after a communication error",
         [](ReaderRP& r, DeviceScript& d) {
             d.breakLineOn = rp::kGetHardwareVer;
             std::string version;
             EXPECT_EQ(r.GetHardwareVer(version), ErrNoResponse);
         }},
        {"after a close", [](ReaderRP& r, DeviceScript&) { EXPECT_EQ(r.Close(), ResultOk); }},
    };
    for (const ReopenCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->log.clear();
        ReaderRP reader("COM3", "9600");
        ASSERT_EQ(reader.Open(), ResultOk);
        // The probe of opening runs with the port's short time-out of opening.
        ASSERT_EQ(device->log.size(), 1u);
        EXPECT_EQ(device->log[0].portReadMs, kOpenMs);

        c.closePort(reader, *device);
        ASSERT_FALSE(device->port->open);
        const std::size_t opensBefore = device->port->opened.size();

        std::string version;
        EXPECT_EQ(reader.GetHardwareVer(version), ResultOk);
        EXPECT_EQ(device->port->opened.size(), opensBefore + 1);
        EXPECT_EQ(device->log.back().portReadMs, kOpenedMs);
    }
}

}  // namespace
}  // namespace zt::test
