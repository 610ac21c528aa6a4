// The device names pcscd hands to IFDHCreateChannelByName, turned into the
// port and parameter strings of a Reader:
//   /dev/ttyUSB0:115200      a serial reader (an absolute path and a baud rate)
//   USB, USB2                the first or the second USB reader
//   USB:SERIAL               the USB reader with that serial number
//   usb:VVVV/PPPP:libudev:N:/dev/bus/usb/BBB/DDD
//                            pcscd's hot-plug: interface N of USB device DDD
//                            on bus BBB, found through sysfs
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zt::pcsc {

struct Channel {
    std::string port;
    std::string param;
};

// A hot-plug name taken apart.
struct HotplugName {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = 0;
    int bus = 0;
    int device = 0;
};

std::optional<HotplugName> ParseHotplugName(const std::string& name);

// Where the system shows its USB devices and device nodes; tests point these
// at a tree of their own.
struct SystemPaths {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

// The hidraw nodes ("/dev/hidraw3") of one interface of a USB device,
// looked up under SYSFS/bus/usb/devices by the device's bus and device
// numbers and the interface's bInterfaceNumber.
std::vector<std::string> HidNodesOf(const HotplugName& name, const SystemPaths& paths);

// The port and parameter strings that reach the HID reader on one of these
// nodes: the reader's serial number when no other attached reader has the
// same, otherwise its number among the attached readers. Empty when none of
// the nodes is one of our readers.
std::optional<Channel> ChannelOfHidNodes(const std::vector<std::string>& nodes);

// Empty for a name of none of the forms.
std::optional<Channel> ChannelOfName(const std::string& name, const SystemPaths& paths = {});

}  // namespace zt::pcsc
