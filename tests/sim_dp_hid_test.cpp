// DP frames over USB end to end below the reader: the DP frame protocol, the
// HID transport with both report kinds, the simulated HID backend and the
// DP reader model speaking 254-byte packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "command/command.h"
#include "common/result_codes.h"
#include "dp_device.h"
#include "hid_sim.h"
#include "protocol/protocol.h"
#include "protocol/protocol_ztdp.h"
#include "readerimpl/usb_reader.h"
#include "support/test_hid.h"

namespace zt {
namespace {

using reader::command::Command;
using reader::protocol::ProtocolZTDP;
using reader::readerimpl::UsbReader;
using sim::SimHidIdentity;
using sim::SimReportKind;

const Bytes kVersionRequest{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12};

// An LCD write of 19 cells: a request frame of 314 bytes, two packets.
Bytes lcdRequest(const Bytes& cells) {
    // Five header bytes come first, then the cells. For 19 cells of 16 bytes that is 5 + 304 = 309
    // bytes, with the count 19 in byte 4.
    Bytes request(5 + cells.size(), 0x00);
    request[0] = 0x80;
    request[1] = 0x02;
    // The count is one byte of whole 16-byte cells, so the size of `cells` has to be a multiple of
    // 16 and below 4096, or the header would disagree with the data.
    request[4] = static_cast<uint8_t>(cells.size() / 16);
    std::copy(cells.begin(), cells.end(), request.begin() + 5);
    return request;
}

struct ReportKind {
    const char* name;
    SimHidIdentity identity;
    SimReportKind kind;
    uint8_t id;
    // How many HID reports carry one DP packet. The tests use it both to count reports and to
    // place a cut exactly between two packets.
    std::size_t reportsPerPacket;
};

const ReportKind kKinds[] = {
    {"feature reports", SimHidIdentity::DpFeatureReader(), SimReportKind::Feature, 6, 1},
    {"interrupt reports", SimHidIdentity::DpInterruptReader(), SimReportKind::Output, 2, 5},
};

class SimDpHid : public ::testing::TestWithParam<ReportKind> {
protected:
    void SetUp() override {
        // The simulated reader is attached before `Open` looks for it. A failed assertion in
        // `SetUp` also keeps the test body from running.
        attached = hid.Attach(GetParam().identity);
        attached->Connect(device);
        ASSERT_EQ(usb.Open(), ResultOk);
    }

    test::TestHid hid;
    std::shared_ptr<sim::SimHidReader> attached;
    std::shared_ptr<sim::DpDevice> device = std::make_shared<sim::DpDevice>(sim::DpLine::UsbPackets);
    UsbReader usb{"USB1", ""};
    ProtocolZTDP protocol;
};

TEST_P(SimDpHid, FramesLongerThanOnePacketBothWays) {
    EXPECT_EQ(usb.protocolFamily, reader::protocol::kFamilyDP);
    // 600 bytes cannot fit in two packets of 254, so the answer has to be joined from at least
    // three.
    const std::string longVersion(600, 'v');
    device->SetVersion(longVersion);
    Command version(0xB0, kVersionRequest);
    ASSERT_EQ(protocol.Exchange(version, usb), ResultOk);
    EXPECT_EQ(version.response, Bytes(longVersion.begin(), longVersion.end()));

    // Forgets the reports of the version exchange, so the count below covers the LCD write alone.
    attached->ClearSent();
    const Bytes cells(19 * 16, 0xA5);
    Command lcd(0xDE, lcdRequest(cells));
    ASSERT_EQ(protocol.Exchange(lcd, usb), ResultOk);
    ASSERT_EQ(device->Peripherals().lcd.size(), 1u);
    EXPECT_EQ(device->Peripherals().lcd[0].bitmap, cells);
    const std::vector<sim::SimHidReport> sent = attached->Sent();
    // Two packets make 2 feature reports or 10 interrupt reports.
    EXPECT_EQ(sent.size(), 2 * GetParam().reportsPerPacket);
    for (const sim::SimHidReport& report : sent) {
        EXPECT_EQ(report.kind, GetParam().kind);
        EXPECT_EQ(report.bytes[0], GetParam().id);
    }
    // The second packet starts the report after the first packet's reports.
    EXPECT_EQ(sent[GetParam().reportsPerPacket].bytes[1], 0xBB);
}

TEST_P(SimDpHid, SilenceInTheMiddleOfAnAnswerThenTheNextCommandWorks) {
    device->SetVersion(std::string(600, 'v'));
    usb.SetTimeout(100);
    attached->StopAnsweringAfter(static_cast<int>(GetParam().reportsPerPacket));
    Command cut(0xB0, kVersionRequest);
    EXPECT_EQ(protocol.Exchange(cut, usb), ErrPortIo);
    EXPECT_TRUE(cut.response.empty());

    attached->StopAnsweringAfter(-1);
    device->SetVersion("DP-2");
    // The next exchange asks for the version first, to find the line in step.
    protocol.knownVersion = "DP-2";
    Command next(0xB0, kVersionRequest);
    ASSERT_EQ(protocol.Exchange(next, usb), ResultOk);
    EXPECT_EQ(next.response, (Bytes{'D', 'P', '-', '2'}));
}

// The suffix goes by position, so it depends on the order of `kKinds`. The `name` texts there
// contain spaces, which GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Kinds, SimDpHid, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.index == 0 ? std::string("Feature") : "Interrupt"; });

}  // namespace
}  // namespace zt
