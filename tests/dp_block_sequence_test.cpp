// The send-sequence bit of the contact cards' block protocol on DP readers:
// every card (the user's card and each SAM) numbers its blocks from 0 after
// its ATR, so the reader keeps one bit for each seat and starts it again
// when the seat's card is reset or powered down. Through the exports, to the
// DP device model over a serial line and over USB.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "common/result_codes.h"
#include "cpu_card.h"
#include "dp_device.h"
#include "protocol/protocol.h"
#include "readerimpl/reader_base.h"
#include "sim_clock.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace zt::test {
namespace {

enum class Line { Serial, Usb };

const Bytes kSelect = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
constexpr int32_t kOkAnswerLength = 2;  // 90 00
constexpr uint8_t kBlockExchange = 0x21;
// After the exchange's time-out of 5.5 s.
constexpr uint64_t kLateMs = 6000;

class DpBlockSequence : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        const bool usb = GetParam() == Line::Usb;
        device = std::make_shared<sim::DpDevice>(usb ? sim::DpLine::UsbPackets : sim::DpLine::Serial);
        device->InsertCpuCard(0, std::make_shared<sim::CpuCard>());
        device->InsertCpuCard(1, std::make_shared<sim::CpuCard>(Bytes{0x3B, 0x02, 0x14, 0x50}));
        static std::atomic<int> next{26300};
        const std::string port = (usb ? "USB" : "COM") + std::to_string(next++);
        if (usb) {
            ports.Add(port, device,
                      sim::LoopbackOptions{reader::readerimpl::kTransportUsb, reader::protocol::kFamilyDP});
        } else {
            ports.Add(port, device);
        }
        ASSERT_EQ(ztDevOpen(port.c_str(), "115200", &handle), ResultOk);
    }
    void TearDown() override { ztDevClose(handle); }

    int32_t reset(uint8_t seat) {
        uint8_t atr[ZT_ATR_SIZE];
        return ztSmartCardReset(handle, seat, atr);
    }
    int32_t apdu(uint8_t seat) {
        uint8_t response[ZT_RESPONSE_SIZE];
        return ztSmartCardCommand(handle, seat, kSelect.data(), static_cast<uint32_t>(kSelect.size()), response);
    }

    std::shared_ptr<sim::DpDevice> device;
    sim::ScopedSimulatedPorts ports;
    uint64_t handle = 0;
};

INSTANTIATE_TEST_SUITE_P(Lines, DpBlockSequence, ::testing::Values(Line::Serial, Line::Usb),
                         [](const auto& info) { return info.param == Line::Usb ? "Usb" : "Serial"; });

// Seat 0 is device seat 0, seat 2 device seat 1 (a SAM).
TEST_P(DpBlockSequence, EachCardNumbersItsOwnBlocksFromItsAtr) {
    ASSERT_GT(reset(0), 0);
    EXPECT_EQ(apdu(0), kOkAnswerLength);  // one block: seat 0's next one carries 0x40

    // Another card starts at 0.
    ASSERT_GT(reset(2), 0);
    EXPECT_EQ(apdu(2), kOkAnswerLength);
    // Seat 0's card is where it was.
    EXPECT_EQ(apdu(0), kOkAnswerLength);

    // The same card after a reset, after an odd number of blocks.
    EXPECT_EQ(apdu(0), kOkAnswerLength);
    ASSERT_GT(reset(0), 0);
    EXPECT_EQ(apdu(0), kOkAnswerLength);

    // And after a power-down.
    EXPECT_EQ(ztSmartCardPowerDown(handle, 0), ResultOk);
    ASSERT_GT(reset(0), 0);
    EXPECT_EQ(apdu(0), kOkAnswerLength);
    EXPECT_EQ(device->RefusedBlocks(), 0);
}

// The card takes a block whose answer the host never reads: it comes late
// (the resynchronisation passes over it and learns the card took the
// block), or never, or broken (the card's numbering is unknown; the device
// refuses the next block once, and it goes again with the other bit).
TEST_P(DpBlockSequence, ACardThatTookABlockWhoseAnswerWasNotReadStaysUsable) {
    const struct {
        sim::DpFault fault;
        const char* name;
        int refused;
    } cases[] = {
        {sim::DpFault::Late, "late", 0},
        {sim::DpFault::Silent, "never", 1},
        {sim::DpFault::WrongCheck, "broken", 1},
        {sim::DpFault::CutShort, "cut short", 1},
    };
    device->UseClock(std::make_shared<sim::SimClock>());
    for (const auto& c : cases) {
        ASSERT_GT(reset(0), 0) << c.name;
        const int refusedBefore = device->RefusedBlocks();
        device->InjectFault({c.fault, kBlockExchange, 1, 0, kLateMs});
        EXPECT_LT(apdu(0), 0) << c.name;
        EXPECT_EQ(apdu(0), kOkAnswerLength) << c.name;
        EXPECT_EQ(apdu(0), kOkAnswerLength) << c.name;
        EXPECT_EQ(device->RefusedBlocks() - refusedBefore, c.refused) << c.name;
    }
}

}  // namespace
}  // namespace zt::test
