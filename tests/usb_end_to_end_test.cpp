// The whole USB path: the exported functions, the registry, the RP reader and
// its frame protocol, UsbReader and its HID reports, with a simulated RP
// reader behind a simulated HID device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "api/registry.h"
#include "common/result_codes.h"
#include "cpu_card.h"
#include "hid_sim.h"
#include "protocol/protocol.h"
#include "protocol/protocol_ztrp.h"
#include "reader/protocol_factory.h"
#include "reader/reader.h"
#include "readerimpl/transport_factory.h"
#include "rp_device.h"
#include "support/scripted_protocol.h"
#include "support/test_hid.h"
#include "ztReader.h"

namespace zt {
namespace {

// Runs the exported ztDev and ztSmartCard functions from open to close against simulated HID
// readers, then checks both what the caller got and which reports the device received. The fixture
// empties the injected factories before each test and owns the HID simulation; a test attaches an
// identity, connects a simulated RP device to it and only then opens by port string. The first two
// tests differ in their IDs and so in the kind of report they travel in, while the third swaps in
// a scripted protocol to follow the switch of family.
constexpr uint64_t kNoHandle = ~uint64_t{0};

sim::SimHidIdentity identity(const wchar_t* serial, uint16_t vendorId = 0x10C4, uint16_t productId = 0x82CD,
                             const wchar_t* manufacturer = L"Kestrovanhal") {
    sim::SimHidIdentity made;
    made.serial = serial;
    made.vendorId = vendorId;
    made.productId = productId;
    made.manufacturer = manufacturer;
    return made;
}

std::shared_ptr<sim::RpDevice> rpDevice(const std::string& version) {
    auto device = std::make_shared<sim::RpDevice>();
    device->SetVersion(version);
    return device;
}

// An empty list answers false, so a test cannot pass merely because nothing was sent. The ID is
// looked for in the first byte of each report.
bool allOfKind(const std::vector<sim::SimHidReport>& reports, sim::SimReportKind kind, uint8_t id) {
    for (const sim::SimHidReport& r : reports)
        if (r.kind != kind || r.bytes.empty() || r.bytes[0] != id) return false;
    return !reports.empty();
}

class UsbEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        reader::readerimpl::SetTransportFactory({});
        reader::SetProtocolFactory({});
    }
    // The DP test installs a factory that holds its script; cleared here, it cannot reach
    // whichever test runs next in the same process.
    void TearDown() override { reader::SetProtocolFactory({}); }

    test::TestHid hid;
};

TEST_F(UsbEndToEnd, TheFirstReaderAnswersInFeatureReports) {
    auto attached = hid.Attach(identity(L"E2E-FEATURE-1"));
    auto device = rpDevice("ZT-RP USB V1.00");
    attached->Connect(device);

    // Starting from all ones lets the check after the open show that a handle was written.
    uint64_t handle = kNoHandle;
    ASSERT_EQ(ztDevOpen("USB1", "", &handle), ResultOk);
    EXPECT_NE(handle, kNoHandle);
    char version[512] = {};
    EXPECT_GE(ztDevGetHardwareVer(handle, version), 0);
    EXPECT_STREQ(version, "ZT-RP USB V1.00");
    EXPECT_TRUE(allOfKind(attached->Sent(), sim::SimReportKind::Feature, 6));
    EXPECT_FALSE(device->Log().empty());

    EXPECT_EQ(ztDevClose(handle), ResultOk);
    uint64_t missing = kNoHandle;
    EXPECT_EQ(ztDevOpen("USB9", "", &missing), ErrDeviceNotConnected);
}

TEST_F(UsbEndToEnd, AReaderChosenBySerialNumberCarriesApdusInInterruptReports) {
    // Attached first, so an open that took the first candidate without comparing serials would
    // send its traffic here, and Sent() below would not be empty.
    auto other = hid.Attach(identity(L"E2E-OTHER-1"));
    auto attached = hid.Attach(identity(L"E2E-INTERRUPT-1", 0x0483, 0x5A54));
    auto device = rpDevice("ZT-RP USB V2.00");
    auto card = std::make_shared<sim::CpuCard>();
    // Longer than one report each way.
    Bytes apdu = {0x00, 0xD6, 0x00, 0x00, 0x64};
    // The fifth header byte, 0x64, announces 100 data bytes, so the command is 5 + 100 = 105 bytes
    // against the 63 stream bytes of one interrupt report.
    for (uint8_t i = 0; i < 0x64; ++i) apdu.push_back(i);
    Bytes answer(0x80);
    // The values wrap at 256 (i = 86 gives 258, kept as 2) but do not repeat within 128 bytes, so
    // a lost or shifted piece fails the comparison. With the two status bytes the answer is 130
    // bytes long.
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i * 3);
    answer.push_back(0x90);
    answer.push_back(0x00);
    card->AddAnswer(apdu, answer);
    device->InsertCpuCard(0, card);
    attached->Connect(device);

    uint64_t handle = kNoHandle;
    ASSERT_EQ(ztDevOpen("USB", "E2E-INTERRUPT-1", &handle), ResultOk);
    uint8_t atr[300] = {};
    ASSERT_GT(ztSmartCardReset(handle, 0, atr), 0);
    uint8_t response[300] = {};
    ASSERT_EQ(ztSmartCardCommand(handle, 0, apdu.data(), static_cast<uint32_t>(apdu.size()), response),
              static_cast<int32_t>(answer.size()));
    EXPECT_EQ(std::memcmp(response, answer.data(), answer.size()), 0);

    EXPECT_TRUE(allOfKind(attached->Sent(), sim::SimReportKind::Output, 2));
    EXPECT_TRUE(other->Sent().empty());
    EXPECT_EQ(ztDevClose(handle), ResultOk);
}

TEST_F(UsbEndToEnd, AReaderAnnouncingTheOlderFamilyOpensAsADpReader) {
    // Apart from the serial, only the manufacturer differs from the first test; the IDs are the
    // same, so the string alone leads to the other family.
    auto attached = hid.Attach(identity(L"E2E-DP-1", 0x10C4, 0x82CD, L"SLAB"));
    auto device = rpDevice("never asked");
    attached->Connect(device);
    auto script = std::make_shared<test::ProtocolScript>();
    script->push({ResultOk, Bytes{'D', 'P', '1'}, 0});
    reader::SetProtocolFactory([script](int32_t family) -> std::unique_ptr<reader::protocol::Protocol> {
        if (family == reader::protocol::kFamilyDP)
            return std::make_unique<test::ScriptedProtocol>(script, reader::protocol::kFamilyDP);
        return std::make_unique<reader::protocol::ProtocolZTRP>();
    });

    uint64_t handle = kNoHandle;
    ASSERT_EQ(ztDevOpen("USB", "E2E-DP-1", &handle), ResultOk);
    const reader::Reader* opened = api::TheRegistry().FindReader(handle);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->IsReaderDP());
    // The RP reader gave up on the announced family without sending anything.
    EXPECT_TRUE(attached->Sent().empty());
    EXPECT_TRUE(device->Log().empty());
    EXPECT_EQ(script->log().size(), 1u);
    EXPECT_EQ(ztDevClose(handle), ResultOk);
}

}  // namespace
}  // namespace zt
