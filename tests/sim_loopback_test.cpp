// The loopback line between a transport and a simulated device, and the
// port routing that lets the exports reach a simulated reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "command/command.h"
#include "common/result_codes.h"
#include "loopback_transport.h"
#include "protocol/protocol_ztrp.h"
#include "rp_device.h"
#include "simulated_ports.h"
#include "ztReader.h"

namespace zt::sim {
namespace {

using reader::readerimpl::kInvalidHandle;
using reader::readerimpl::kTransportSerial;
using reader::readerimpl::kTransportUsb;

// Version request with sequence 0x5A, and the device's answer to it.
const Bytes kVersionRequest{0x02, 0x00, 0x03, 0x00, 0x01, 0x5A, 0x5B, 0x03};
// The length 5 covers the status 00 00, the sequence 5A and the text "AB". The check is their XOR:
// 5A ^ 41 ^ 42 = 59.
const Bytes kVersionAnswer{0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03};

class SimLoopbackTest : public ::testing::Test {
protected:
    // This version text makes the device's answer equal `kVersionAnswer` byte for byte.
    void SetUp() override { device->SetVersion("AB"); }
    std::shared_ptr<RpDevice> device = std::make_shared<RpDevice>();
    // Initialised from `device`, which therefore has to be declared above it.
    LoopbackTransport line{device, "COM3", "115200"};
};

TEST_F(SimLoopbackTest, ReadsWhatTheDeviceAnswered) {
    ASSERT_EQ(line.Open(), ResultOk);
    ASSERT_EQ(line.Write(kVersionRequest), ResultOk);
    // The answer is taken in two reads, the way a frame reader would: the header gives the length
    // 5, and with check and end byte 7 more bytes follow. The second read must continue where the
    // first one stopped.
    Bytes header(3);
    ASSERT_EQ(line.Read(header, 5500), ResultOk);
    EXPECT_EQ(header, (Bytes{0x02, 0x00, 0x05}));
    Bytes rest(7);
    ASSERT_EQ(line.Read(rest, 5500), ResultOk);
    EXPECT_EQ(rest, Bytes(kVersionAnswer.begin() + 3, kVersionAnswer.end()));
}

TEST_F(SimLoopbackTest, ShortOrMissingAnswersTimeOutWithWhatArrived) {
    ASSERT_EQ(line.Open(), ResultOk);
    // Spoils one answer to whatever command comes next and keeps its first 6 bytes.
    device->InjectFault({RpFault::CutShort, std::nullopt, 1, 6});
    line.Write(kVersionRequest);
    Bytes wanted(10);
    EXPECT_EQ(line.Read(wanted, 60000), ErrTimeout);
    // A timed-out read shrinks the buffer to what arrived, here from 10 bytes to 6, so the caller
    // can tell real bytes from unused space.
    EXPECT_EQ(wanted, Bytes(kVersionAnswer.begin(), kVersionAnswer.begin() + 6));

    // Unlike the counted fault above, silence lasts until it is switched off. With no bytes at all
    // the buffer ends up empty.
    device->SetSilent(true);
    line.Write(kVersionRequest);
    Bytes nothing(3);
    EXPECT_EQ(line.Read(nothing, 60000), ErrTimeout);
    EXPECT_TRUE(nothing.empty());
}

TEST_F(SimLoopbackTest, PurgeDropsAnUnreadAnswer) {
    ASSERT_EQ(line.Open(), ResultOk);
    line.Write(kVersionRequest);
    // Success is reported as 1 here. The answer was already waiting when the purge ran, so the
    // following read finds nothing and times out.
    EXPECT_EQ(line.Purge(), 1);
    Bytes header(3);
    EXPECT_EQ(line.Read(header, 100), ErrTimeout);
}

TEST_F(SimLoopbackTest, EveryOpenHasItsOwnHandle) {
    // Before `Open` there is no valid handle, and both directions refuse to work with an error of
    // their own, distinct from a time-out.
    EXPECT_EQ(line.GetHandle(), kInvalidHandle);
    Bytes header(3);
    EXPECT_EQ(line.Write(kVersionRequest), ErrPortNotOpen);
    EXPECT_EQ(line.Read(header, 10), ErrPortNotOpen);
    ASSERT_EQ(line.Open(), ResultOk);
    // Kept across the close to show that reopening the same object gives a different handle, so an
    // old one does not match the new connection.
    const uint64_t first = line.GetHandle();
    EXPECT_NE(first, kInvalidHandle);
    EXPECT_EQ(line.IsOpen(), 1);
    line.Close();
    EXPECT_EQ(line.IsOpen(), 0);
    EXPECT_EQ(line.GetHandle(), kInvalidHandle);
    ASSERT_EQ(line.Open(), ResultOk);
    EXPECT_NE(line.GetHandle(), first);
}

TEST_F(SimLoopbackTest, OptionsShapeTheTransport) {
    EXPECT_EQ(line.GetTransportType(), kTransportSerial);
    // Several transports may share one device. The options give the transport type and the
    // protocol family, and the family is checked once the port is open.
    LoopbackTransport usb(device, "USB", "", LoopbackOptions{kTransportUsb, 256});
    EXPECT_EQ(usb.GetTransportType(), kTransportUsb);
    ASSERT_EQ(usb.Open(), ResultOk);
    EXPECT_EQ(usb.protocolFamily, 256);

    // The third option is the result of `Open`. A refused open leaves the port closed.
    LoopbackTransport refusing(device, "COM4", "9600", LoopbackOptions{kTransportSerial, 0, ErrPortInit});
    EXPECT_EQ(refusing.Open(), ErrPortInit);
    EXPECT_EQ(refusing.IsOpen(), 0);
    // With the third option 0 the port opens; the fourth then makes the write fail, so the two
    // failures can be provoked separately.
    LoopbackTransport broken(device, "COM5", "9600", LoopbackOptions{kTransportSerial, 0, 0, ErrPortIo});
    ASSERT_EQ(broken.Open(), ResultOk);
    EXPECT_EQ(broken.Write(kVersionRequest), ErrPortIo);
}

// The library's frame protocol and the model were written apart from each
// other; they must agree on plain frames and on the encrypted channel.
TEST_F(SimLoopbackTest, LibraryProtocolAgreesWithTheModel) {
    ASSERT_EQ(line.Open(), ResultOk);
    reader::protocol::ProtocolZTRP protocol;
    for (uint8_t mode : {0, 1}) {
        protocol.encrypted = mode;
        reader::command::Command info(0x97);
        EXPECT_EQ(protocol.Exchange(info, line), ResultOk) << int{mode};
        EXPECT_EQ(info.response, device->DeviceInfo()) << int{mode};
        reader::command::Command unknown(0x77);
        EXPECT_EQ(protocol.Exchange(unknown, line), ErrCommandUnsupported) << int{mode};
    }
    const auto log = device->Log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_FALSE(log[0].viaChannel);
    EXPECT_EQ(log[2].code, 0x63u);
    EXPECT_TRUE(log[3].viaChannel);
    EXPECT_EQ(log[3].code, 0x97u);

    protocol.encrypted = 0;
    device->InjectFault({RpFault::WrongSequence, std::nullopt, 1, 0});
    reader::command::Command spoiled(0x01);
    // An answer echoing another byte answers no request of this exchange.
    EXPECT_EQ(protocol.Exchange(spoiled, line), ErrTimeout);
    reader::command::Command next(0x01);
    EXPECT_EQ(protocol.Exchange(next, line), ResultOk);
    EXPECT_EQ(next.response, (Bytes{'A', 'B'}));
}

TEST(SimPortsTest, ExportsReachTheDeviceAddedForThePort) {
    auto first = std::make_shared<RpDevice>();
    first->SetVersion("FIRST");
    uint64_t handle = 0;
    {
        // Lives for this block only. Its end takes the routing to `first` away before another
        // device is added under the same port name.
        ScopedSimulatedPorts ports;
        ports.Add("COM77", first);
        ASSERT_EQ(ztDevOpen("COM77", "115200", &handle), ResultOk);
        char text[64] = {};
        EXPECT_GE(ztDevGetHardwareVer(handle, text), 0);
        EXPECT_STREQ(text, "FIRST");
        // Shows that the export opened the simulated port exactly once.
        EXPECT_EQ(ports.Stats("COM77")->opens, 1);
        ztDevClose(handle);
    }
    // The reader stays registered; its next open finds the device now added.
    auto second = std::make_shared<RpDevice>();
    second->SetVersion("SECOND");
    ScopedSimulatedPorts ports;
    ports.Add("COM77", second);
    ASSERT_EQ(ztDevOpen("COM77", "115200", &handle), ResultOk);
    char text[64] = {};
    EXPECT_GE(ztDevGetHardwareVer(handle, text), 0);
    EXPECT_STREQ(text, "SECOND");
    ztDevClose(handle);

    // A removed port and one that was not added behave alike: the open fails with a negative
    // result.
    ports.Remove("COM77");
    EXPECT_LT(ztDevOpen("COM77", "115200", &handle), 0);
    EXPECT_LT(ztDevOpen("COM78", "115200", &handle), 0);
}

}  // namespace
}  // namespace zt::sim
