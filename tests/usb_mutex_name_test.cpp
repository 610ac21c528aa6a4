// The device mutex of a USB reader named by a serial number that holds
// characters a system object's name cannot.
#include <gtest/gtest.h>

#include <string>

#include "common/result_codes.h"
#include "hid_sim.h"
#include "platform/named_mutex.h"
#include "readerimpl/usb_reader.h"

namespace zt {
namespace {

using reader::readerimpl::UsbReader;

// Checks how a mutex name is built: a fixed prefix, then the port's number if it has one,
// otherwise the parameter with each backslash replaced by an underscore. Each name must also be
// accepted by the system when a mutex is made from it.
struct NameCase {
    const char* port;
    const char* param;
    const char* name;
};

TEST(UsbMutexName, ABackslashStandsAsAnUnderscoreAndTheRestAsItIs) {
    const NameCase cases[] = {
        {"USB", "SN\\0042", "zt.reader.usbSN_0042"},
        {"USB", "\\\\", "zt.reader.usb__"},
        {"USB", "Global\\zt", "zt.reader.usbGlobal_zt"},
        {"USB", "SN/1 x:y*", "zt.reader.usbSN/1 x:y*"},
        {"USB", "\xB6\xC1\xBF\xA8", "zt.reader.usb\xB6\xC1\xBF\xA8"},
        {"USB3", "SN\\0042", "zt.reader.usb3"},
        {"USB", "", "zt.reader.usb"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.param);
        const std::string name = UsbReader::MutexName(c.port, c.param);
        EXPECT_EQ(name, c.name);
        EXPECT_NE(platform::MakeNamedMutex(name), nullptr);
    }
}

TEST(UsbMutexName, AReaderWhoseSerialHoldsABackslashOpensBySerial) {
    sim::ScopedSimHid hid;
    sim::SimHidIdentity identity;
    identity.serial = L"ZT\\BACKSLASH-7";
    hid.Attach(identity);
    // The replacement is confined to the mutex name: the serial number is still matched with its
    // backslash, and both Open and Close have to get through the mutex under the altered name.
    UsbReader transport("USB", "ZT\\BACKSLASH-7");
    ASSERT_EQ(transport.Open(), ResultOk);
    EXPECT_EQ(transport.IsOpen(), 1);
    EXPECT_EQ(transport.Close(), ResultOk);
}

}  // namespace
}  // namespace zt
