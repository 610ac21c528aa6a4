// A hot-plug name's HID node, turned into the port and parameter strings
// that reach the same reader, against simulated HID readers.
#include <gtest/gtest.h>

#include "channel.h"
#include "hid_sim.h"

namespace zt::pcsc {
namespace {

zt::sim::SimHidIdentity readerWithSerial(const wchar_t* serial) {
    zt::sim::SimHidIdentity identity;
    identity.serial = serial;
    return identity;
}

TEST(UsbChannel, TheReaderOnTheNodeByItsSerialNumberOrItsNumber) {
    zt::sim::ScopedSimHid hid;
    zt::sim::SimHidIdentity other;
    other.vendorId = 0x1234;
    hid.Attach(other);                     // sim-hid:1, not one of ours
    hid.Attach(readerWithSerial(L"SN-A"));  // sim-hid:2, reader 1
    hid.Attach(readerWithSerial(L"SN-B"));  // sim-hid:3, reader 2
    hid.Attach(readerWithSerial(L"SN-B"));  // sim-hid:4, reader 3
    hid.Attach(readerWithSerial(L""));      // sim-hid:5, reader 4

    struct Case {
        const char* node;
        const char* port;
        const char* param;
    };
    const Case cases[] = {
        {"sim-hid:2", "USB", "SN-A"},
        {"sim-hid:3", "USB2", ""},  // another reader has the same serial number
        {"sim-hid:4", "USB3", ""},
        {"sim-hid:5", "USB4", ""},  // none at all
    };
    for (const Case& c : cases) {
        const std::optional<Channel> channel = ChannelOfHidNodes({"sim-hid:9", c.node});
        ASSERT_TRUE(channel) << c.node;
        EXPECT_EQ(channel->port, c.port) << c.node;
        EXPECT_EQ(channel->param, c.param) << c.node;
    }
    EXPECT_FALSE(ChannelOfHidNodes({"sim-hid:1"}));
    EXPECT_FALSE(ChannelOfHidNodes({}));
}

}  // namespace
}  // namespace zt::pcsc
