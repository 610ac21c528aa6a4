// HID devices through hidapi's hidraw backend.
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/hid.h"

namespace zt::platform {
namespace {

constexpr uint64_t kClosed = ~uint64_t{0};
// A device that keeps sending could make draining the queue endless; the
// system keeps far fewer reports than this.
constexpr int kMaxFlushedReports = 1024;

// hidapi keeps process-wide state (its context and the text of the last
// error outside a device) that its calls replace without a lock: two threads
// enumerating at once free the same error text twice. Every call that can
// reach that state runs under this lock: init, enumerate, free the list,
// open a path, and the device-information calls, which look the device up
// again on first use and record a failure there. Reads, writes and feature
// reports keep their errors per device and run without it.
std::mutex hidapiLock;
bool hidapiReady = false;

// With hidapiLock held.
bool initialisedLocked() {
    if (!hidapiReady) hidapiReady = hid_init() == 0;
    return hidapiReady;
}

int clampMs(uint32_t ms) { return ms > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms); }

// Waits at most `timeoutMs` for `fd` to take a write.
HidTransfer waitWritable(int fd, uint32_t timeoutMs) {
    const uint64_t start = TickMs();
    for (;;) {
        const uint64_t spent = TickMs() - start;
        const int leftMs = spent >= timeoutMs ? 0 : clampMs(static_cast<uint32_t>(timeoutMs - spent));
        pollfd entry{fd, POLLOUT, 0};
        const int ready = poll(&entry, 1, leftMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return HidTransfer::Failed;
        if (ready == 0) return HidTransfer::TimedOut;
        // A node whose device is gone reports an error beside writable.
        if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return HidTransfer::Failed;
        return HidTransfer::Done;
    }
}

class HidapiEnumeration : public HidEnumeration {
public:
    explicit HidapiEnumeration(hid_device_info* list) : list_(list), next_(list) {}
    ~HidapiEnumeration() override {
        std::lock_guard<std::mutex> guard(hidapiLock);
        hid_free_enumeration(list_);
    }

    HidStep Next(std::string& path) override {
        // hidraw lists a device once for each of its top-level usages, all
        // with the same node; it is one interface.
        for (; next_ != nullptr; next_ = next_->next) {
            if (next_->path == nullptr) continue;
            if (!seen_.insert(next_->path).second) continue;
            path = next_->path;
            next_ = next_->next;
            return HidStep::Interface;
        }
        return HidStep::End;
    }

private:
    hid_device_info* list_;
    hid_device_info* next_;
    std::set<std::string> seen_;
};

// hidapi answers an empty string for a string the device does not have, so
// the strings are taken from the device information instead, where a
// missing one is null. hidraw fills the serial number from the device's
// HID_UNIQ, which is empty when the device has none: an empty serial number
// is a missing one too.
class HidapiDevice : public HidDevice {
public:
    // `writeNode` is a descriptor of the device's node of our own, to wait
    // on for output reports; hidapi does not show its own. (hidraw queues
    // input reports for it too, up to its limit; nothing reads them.)
    HidapiDevice(hid_device* device, int writeNode) : device_(device), writeNode_(writeNode) {}
    ~HidapiDevice() override { Close(); }

    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override {
        const hid_device_info* info = deviceInfo();
        if (info == nullptr) return false;
        vendorId = info->vendor_id;
        productId = info->product_id;
        return true;
    }

    bool GetManufacturerString(std::wstring& text) override {
        return readString(&hid_device_info::manufacturer_string, false, text);
    }

    // hidraw cannot fetch a string descriptor by number; the product string
    // is the one the readers keep at index 2.
    bool GetIndexedString(uint32_t index, std::wstring& text) override {
        return index == kProductStringIndex && readString(&hid_device_info::product_string, false, text);
    }

    bool GetSerialNumberString(std::wstring& text) override {
        return readString(&hid_device_info::serial_number, true, text);
    }

    bool GetFeature(std::span<uint8_t> report) override {
        if (device_ == nullptr || report.empty()) return false;
        return hid_get_feature_report(device_, report.data(), report.size()) >= 1;
    }

    bool SetFeature(std::span<const uint8_t> report) override {
        if (device_ == nullptr || report.empty()) return false;
        return hid_send_feature_report(device_, report.data(), report.size()) >= 0;
    }

    HidTransfer ReadInput(std::span<uint8_t> into, uint32_t timeoutMs, std::size_t& moved) override {
        moved = 0;
        if (device_ == nullptr) return HidTransfer::Failed;
        const int got = hid_read_timeout(device_, into.data(), into.size(), clampMs(timeoutMs));
        if (got < 0) return HidTransfer::Failed;
        if (got == 0) return HidTransfer::TimedOut;
        moved = static_cast<std::size_t>(got);
        return HidTransfer::Done;
    }

    // hid_write blocks until the node takes the report: a node not ready
    // for it within the budget fails the write instead of holding the
    // reader. A hidraw node is always ready; its write then lasts until the
    // device takes the report or the kernel gives up on it after its USB
    // time-out (5 s), which nothing on the descriptor shortens.
    HidTransfer WriteOutput(std::span<const uint8_t> report, uint32_t timeoutMs, std::size_t& moved) override {
        moved = 0;
        if (device_ == nullptr) return HidTransfer::Failed;
        const HidTransfer ready = waitWritable(writeNode_, timeoutMs);
        if (ready != HidTransfer::Done) return ready;
        const int sent = hid_write(device_, report.data(), report.size());
        if (sent < 0) return HidTransfer::Failed;
        moved = static_cast<std::size_t>(sent);
        return HidTransfer::Done;
    }

    // hidapi has no flush: read without waiting until nothing is queued.
    bool FlushInput() override {
        if (device_ == nullptr) return false;
        std::array<uint8_t, 256> sink{};
        for (int i = 0; i < kMaxFlushedReports; ++i) {
            const int got = hid_read_timeout(device_, sink.data(), sink.size(), 0);
            if (got < 0) return false;
            if (got == 0) return true;
        }
        return true;
    }

    // Every hidapi call here is finished when it returns.
    bool CancelIo() override { return device_ != nullptr; }

    bool Close() override {
        if (device_ == nullptr) return true;
        hid_close(device_);
        device_ = nullptr;
        close(writeNode_);
        writeNode_ = -1;
        return true;
    }

    // hidapi does not show the descriptor; the device object's address is
    // just as unique while it is open.
    uint64_t NativeHandle() const override {
        return device_ != nullptr ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(device_)) : kClosed;
    }

private:
    static constexpr uint32_t kProductStringIndex = 2;

    const hid_device_info* deviceInfo() {
        if (device_ == nullptr) return nullptr;
        std::lock_guard<std::mutex> guard(hidapiLock);
        return hid_get_device_info(device_);
    }

    // At most kHidStringChars characters, as the other system's buffers hold.
    bool readString(wchar_t* hid_device_info::*field, bool emptyIsMissing, std::wstring& text) {
        const hid_device_info* info = deviceInfo();
        if (info == nullptr) return false;
        const wchar_t* value = info->*field;
        if (value == nullptr || (emptyIsMissing && *value == L'\0')) return false;
        text.assign(value, wcsnlen(value, kHidStringChars));
        return true;
    }

    hid_device* device_;
    int writeNode_;
};

class HidapiBackend : public HidBackend {
public:
    std::unique_ptr<HidEnumeration> Enumerate() override {
        hid_device_info* list = nullptr;
        {
            std::lock_guard<std::mutex> guard(hidapiLock);
            if (!initialisedLocked()) return nullptr;
            list = hid_enumerate(0, 0);
        }
        // hidapi answers null both for no devices and for a list it could
        // not make: either is a walk without interfaces.
        return std::make_unique<HidapiEnumeration>(list);
    }

    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        hid_device* device = nullptr;
        {
            std::lock_guard<std::mutex> guard(hidapiLock);
            if (!initialisedLocked()) return nullptr;
            device = hid_open_path(path.c_str());
        }
        if (device == nullptr) return nullptr;
        const int writeNode = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writeNode < 0) {
            hid_close(device);
            return nullptr;
        }
        return std::make_unique<HidapiDevice>(device, writeNode);
    }
};

}  // namespace

std::shared_ptr<HidBackend> MakeSystemHidBackend() { return std::make_shared<HidapiBackend>(); }

}  // namespace zt::platform
