// Device names pcscd hands over, and the hot-plug names mapped to a HID
// node through a made-up sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "channel.h"

namespace zt::pcsc {
namespace {

namespace fs = std::filesystem;

// One name and the channel expected from it; nullopt stands for a name that must be refused.
struct NameCase {
    const char* name;
    std::optional<Channel> channel;
};

TEST(ChannelName, Forms) {
    const NameCase cases[] = {
        {"/dev/ttyUSB0:115200", Channel{"/dev/ttyUSB0", "115200"}},
        {"/dev/pts/7:9600", Channel{"/dev/pts/7", "9600"}},
        {"USB", Channel{"USB", ""}},
        {"USB2", Channel{"USB2", ""}},
        {"USB12", Channel{"USB12", ""}},
        {"USB:ZT0042", Channel{"USB", "ZT0042"}},
        {"USB0", std::nullopt},
        {"USB2x", std::nullopt},
        {"USB:", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
        {"/dev/ttyUSB0:fast", std::nullopt},
        {"/dev/ttyUSB0:", std::nullopt},
        {"ttyUSB0:115200", std::nullopt},
        {"", std::nullopt},
    };
    for (const NameCase& c : cases) {
        const std::optional<Channel> channel = ChannelOfName(c.name);
        // An assertion, because the lines below dereference both optionals; a mismatch has to end
        // the test first.
        ASSERT_EQ(channel.has_value(), c.channel.has_value()) << c.name;
        if (!channel) continue;
        EXPECT_EQ(channel->port, c.channel->port) << c.name;
        EXPECT_EQ(channel->param, c.channel->param) << c.name;
    }
}

TEST(ChannelName, HotplugNames) {
    // The ids are hexadecimal, but bus and device are decimal despite their leading zeros: 012 is
    // 12, not the octal 10.
    const std::optional<HotplugName> name = ParseHotplugName("usb:10c4/82cd:libudev:0:/dev/bus/usb/003/012");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->vendorId, 0x10C4);
    EXPECT_EQ(name->productId, 0x82CD);
    EXPECT_EQ(name->interfaceNumber, 0);
    EXPECT_EQ(name->bus, 3);
    EXPECT_EQ(name->device, 12);
    // In order: no device number, another enumerator than libudev, a character after the number, a
    // negative interface, and no product id.
    for (const char* wrong : {"usb:10c4/82cd:libudev:0:/dev/bus/usb/003", "usb:10c4/82cd:libhal:0:/dev/bus/usb/003/012",
                              "usb:10c4/82cd:libudev:0:/dev/bus/usb/003/012x", "usb:10c4/82cd:libudev:-1:/dev/bus/usb/3/4",
                              "usb:10c4:libudev:0:/dev/bus/usb/003/012"})
        EXPECT_FALSE(ParseHotplugName(wrong)) << wrong;
}

// /sys/bus/usb/devices with two readers and a hub; the reader on bus 3,
// device 12 has a HID interface 0 and a second HID interface 1.
class MadeUpSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's tree;
        // a tree left by an earlier process with the same id is removed first.
        root_ = fs::temp_directory_path() / ("zt_sysfs_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // This device and the next share the number 12 on different buses, so a lookup that
        // ignored the bus would find the wrong reader.
        device("3-1", 3, 12, {{"3-1:1.0", "00", "hidraw4"}, {"3-1:1.1", "01", "hidraw5"}});
        device("1-2", 1, 12, {{"1-2:1.0", "00", "hidraw1"}});
        device("usb3", 3, 1, {{"3-0:1.0", "00", ""}});
        paths_.sysfs = root_.string();
        // No node is created under this path; the tests compare names.
        paths_.dev = "/dev";
    }
    void TearDown() override { fs::remove_all(root_); }

    struct Interface {
        const char* name;
        const char* number;
        const char* hidraw;  // empty: not a HID interface
    };

    // Writes what a lookup needs to go from bus and device number to a HID node: busnum and devnum
    // in the device's directory, and below it one directory for each interface with its number
    // and, for HID, a hidraw entry.
    void device(const char* name, int bus, int number, std::initializer_list<Interface> interfaces) {
        const fs::path dir = root_ / "bus/usb/devices" / name;
        fs::create_directories(dir);
        write(dir / "busnum", std::to_string(bus));
        write(dir / "devnum", std::to_string(number));
        for (const Interface& interface : interfaces) {
            const fs::path at = dir / interface.name;
            fs::create_directories(at);
            write(at / "bInterfaceNumber", interface.number);
            // An empty hidraw name leaves the interface without this directory, as for the hub.
            if (*interface.hidraw) fs::create_directories(at / "0003:10C4:82CD.0001/hidraw" / interface.hidraw);
        }
    }
    // Ends the text with a newline, as sysfs attributes do, so the reading side has to cope with
    // it.
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }

    fs::path root_;
    SystemPaths paths_;
};

TEST_F(MadeUpSysfs, TheInterfaceOfTheDeviceOnItsBusGivesItsHidNode) {
    // Dereferences the parsed name unchecked, so a name used here must be well formed; malformed
    // ones belong in HotplugNames.
    auto nodes = [&](const char* name) { return HidNodesOf(*ParseHotplugName(name), paths_); };
    EXPECT_EQ(nodes("usb:10c4/82cd:libudev:0:/dev/bus/usb/003/012"), std::vector<std::string>{"/dev/hidraw4"});
    EXPECT_EQ(nodes("usb:10c4/82cd:libudev:1:/dev/bus/usb/003/012"), std::vector<std::string>{"/dev/hidraw5"});
    EXPECT_EQ(nodes("usb:10c4/82cd:libudev:0:/dev/bus/usb/001/012"), std::vector<std::string>{"/dev/hidraw1"});
    // Three ways to find nothing: an interface the device lacks, a hub without a HID interface,
    // and a bus without such a device.
    EXPECT_TRUE(nodes("usb:10c4/82cd:libudev:2:/dev/bus/usb/003/012").empty());
    EXPECT_TRUE(nodes("usb:10c4/82cd:libudev:0:/dev/bus/usb/003/001").empty());
    EXPECT_TRUE(nodes("usb:10c4/82cd:libudev:0:/dev/bus/usb/002/012").empty());
}

TEST_F(MadeUpSysfs, AHotplugNameWithoutAReaderBehindItGivesNoChannel) {
    EXPECT_FALSE(ChannelOfName("usb:10c4/82cd:libudev:0:/dev/bus/usb/002/012", paths_));
    // With the whole tree gone the answer is still an empty optional, not an exception from the
    // directory walk.
    paths_.sysfs = (root_ / "missing").string();
    EXPECT_FALSE(ChannelOfName("usb:10c4/82cd:libudev:0:/dev/bus/usb/003/012", paths_));
}

}  // namespace
}  // namespace zt::pcsc
