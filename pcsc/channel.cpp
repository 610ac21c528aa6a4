/*
 * Turns a device name from pcscd into the port and parameter strings that open a reader.
 * ChannelOfName tries the forms in turn; a hot-plug name takes the long path: it is parsed,
 * matched against sysfs to get the hidraw nodes of its interface, and those nodes are then looked
 * for in a walk over the attached USB readers. The walk yields devices without paths, so a
 * wrapping backend notes each path as it is opened, and the walk's callback reads it back.
 */
#include "channel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/hid.h"
#include "platform/text.h"
#include "readerimpl/usb_enumeration.h"

namespace zt::pcsc {
namespace {

namespace fs = std::filesystem;

// False for empty text, so a name that ends in its colon has no baud rate. The lambda takes
// unsigned char because isdigit is undefined for negative values.
bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "USB" or "USB" and a number without a leading zero, as the USB transport
// takes them.
bool namesUsbReader(const std::string& name) {
    if (name == "USB") return true;
    // "USB2" and "USB12" pass; "USB0", "USB02" and "USB2x" do not.
    return name.size() > 3 && name.compare(0, 3, "USB") == 0 && name[3] != '0' && allDigits(name.substr(3));
}

// The first line of a sysfs attribute, empty when there is none.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The whole line has to be a number: "12" gives 12, while "12x", an empty line or a missing file
// gives nothing.
std::optional<long> numberIn(const fs::path& file, int base) {
    const std::string text = attribute(file);
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, base);
    if (*end != '\0') return std::nullopt;
    return value;
}

bool isDevice(const fs::path& dir, const HotplugName& name) {
    // An empty optional equals no number, so folders without these attributes, such as those of
    // interfaces, never match.
    return numberIn(dir / "busnum", 10) == name.bus && numberIn(dir / "devnum", 10) == name.device;
}

// The hidraw nodes below one interface: INTERFACE/*/hidraw/hidrawN.
void collectHidNodes(const fs::path& interfaceDir, const SystemPaths& paths, std::vector<std::string>& nodes) {
    std::error_code error;
    // With an error code the iterator of a folder that cannot be opened is simply at its end
    // instead of throwing; the same holds for children without a hidraw folder.
    for (const fs::directory_entry& hid : fs::directory_iterator(interfaceDir, error)) {
        std::error_code inner;
        for (const fs::directory_entry& node : fs::directory_iterator(hid.path() / "hidraw", inner))
            nodes.push_back((fs::path(paths.dev) / node.path().filename()).string());
    }
}

// A HID backend that remembers the path of the device it opened last: the
// walk over the readers hands out devices, not their paths.
class PathRecordingBackend : public platform::HidBackend {
public:
    explicit PathRecordingBackend(std::shared_ptr<platform::HidBackend> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<platform::HidEnumeration> Enumerate() override { return inner_->Enumerate(); }
    std::unique_ptr<platform::HidDevice> Open(const std::string& path) override {
        last = path;
        return inner_->Open(path);
    }
    std::string last;

private:
    std::shared_ptr<platform::HidBackend> inner_;
};

}  // namespace

std::optional<HotplugName> ParseHotplugName(const std::string& name) {
    HotplugName parsed;
    unsigned vendor = 0, product = 0;
    int consumed = 0;
    // The %n stores how much was read and does not count among the five conversions. Comparing it
    // with the length refuses trailing text, and a name that stops early fails the count.
    // "/001/007" at the end gives bus 1 and device 7, as %d reads decimal despite the zeros.
    if (std::sscanf(name.c_str(), "usb:%4x/%4x:libudev:%d:/dev/bus/usb/%d/%d%n", &vendor, &product,
                    &parsed.interfaceNumber, &parsed.bus, &parsed.device, &consumed) != 5 ||
        static_cast<std::size_t>(consumed) != name.size() || parsed.interfaceNumber < 0)
        return std::nullopt;
    parsed.vendorId = static_cast<uint16_t>(vendor);
    parsed.productId = static_cast<uint16_t>(product);
    return parsed;
}

std::vector<std::string> HidNodesOf(const HotplugName& name, const SystemPaths& paths) {
    std::vector<std::string> nodes;
    std::error_code error;
    for (const fs::directory_entry& device : fs::directory_iterator(fs::path(paths.sysfs) / "bus/usb/devices", error)) {
        if (!isDevice(device.path(), name)) continue;
        // The interfaces are the subfolders named BUS-PORT:CONFIG.INTERFACE.
        std::error_code inner;
        for (const fs::directory_entry& interface : fs::directory_iterator(device.path(), inner)) {
            if (interface.path().filename().string().find(':') == std::string::npos) continue;
            // The attribute is hexadecimal, so "0a" matches interface 10.
            if (numberIn(interface.path() / "bInterfaceNumber", 16) != name.interfaceNumber) continue;
            collectHidNodes(interface.path(), paths, nodes);
        }
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

std::optional<Channel> ChannelOfHidNodes(const std::vector<std::string>& nodes) {
    auto backend = std::make_shared<PathRecordingBackend>(platform::CurrentHidBackend());
    std::vector<std::wstring> serials;
    std::optional<std::size_t> chosen;
    reader::readerimpl::WalkUsbCandidates(*backend, [&](reader::readerimpl::UsbCandidate& candidate) {
        // The size before the push is this candidate's position from zero. The first match stays,
        // and the callback returns false even then, because later serials count in the duplicate
        // check below.
        if (!chosen && std::find(nodes.begin(), nodes.end(), backend->last) != nodes.end()) chosen = serials.size();
        serials.push_back(candidate.serial);
        return false;
    });
    if (!chosen) return std::nullopt;
    const std::wstring& serial = serials[*chosen];
    if (!serial.empty() && std::count(serials.begin(), serials.end(), serial) == 1)
        return Channel{"USB", platform::WideToAnsi(serial)};
    // Reader names count from one: with serials A, B, B and the match at position 2, B is
    // ambiguous and the result is "USB3".
    return Channel{"USB" + std::to_string(*chosen + 1), ""};
}

std::optional<Channel> ChannelOfName(const std::string& name, const SystemPaths& paths) {
    // A name that parses as hot-plug is settled here, even when no reader is found for it.
    if (const std::optional<HotplugName> hotplug = ParseHotplugName(name))
        return ChannelOfHidNodes(HidNodesOf(*hotplug, paths));
    if (namesUsbReader(name)) return Channel{name, ""};
    if (name.starts_with("USB:") && name.size() > 4) return Channel{"USB", name.substr(4)};
    // The last colon splits the name, so a path may hold colons itself: "/dev/a:b:9600" gives port
    // "/dev/a:b" and parameter "9600".
    const std::size_t colon = name.rfind(':');
    if (name.starts_with("/") && colon != std::string::npos && allDigits(name.substr(colon + 1)))
        return Channel{name.substr(0, colon), name.substr(colon + 1)};
    return std::nullopt;
}

}  // namespace zt::pcsc
