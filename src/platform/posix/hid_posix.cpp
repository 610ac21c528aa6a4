// HID devices through hidapi's hidraw backend.
#include <hidapi/hidapi.h>

#include <array>
#include <climits>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/hid.h"

namespace zt::platform {
namespace {

constexpr uint64_t kClosed = ~uint64_t{0};
// Room for kHidStringChars characters and the terminator hidapi writes.
constexpr std::size_t kStringBufferChars = kHidStringChars + 1;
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

bool readString(int (*get)(hid_device*, wchar_t*, size_t), hid_device* device, std::wstring& text) {
    std::array<wchar_t, kStringBufferChars> buffer{};
    {
        std::lock_guard<std::mutex> guard(hidapiLock);
        if (get(device, buffer.data(), buffer.size()) != 0) return false;
    }
    text.assign(buffer.data());
    return true;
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

class HidapiDevice : public HidDevice {
public:
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    ~HidapiDevice() override { Close(); }

    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override {
        if (device_ == nullptr) return false;
        std::lock_guard<std::mutex> guard(hidapiLock);
        const hid_device_info* info = hid_get_device_info(device_);
        if (info == nullptr) return false;
        vendorId = info->vendor_id;
        productId = info->product_id;
        return true;
    }

    bool GetManufacturerString(std::wstring& text) override {
        return device_ != nullptr && readString(hid_get_manufacturer_string, device_, text);
    }

    // hidraw cannot fetch a string descriptor by number; the product string
    // is the one the readers keep at index 2.
    bool GetIndexedString(uint32_t index, std::wstring& text) override {
        if (device_ == nullptr || index != kProductStringIndex) return false;
        return readString(hid_get_product_string, device_, text);
    }

    bool GetSerialNumberString(std::wstring& text) override {
        return device_ != nullptr && readString(hid_get_serial_number_string, device_, text);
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

    // hidraw writes are synchronous; the kernel gives up on a device that
    // does not take the report after its own USB time-out.
    HidTransfer WriteOutput(std::span<const uint8_t> report, uint32_t /*timeoutMs*/, std::size_t& moved) override {
        moved = 0;
        if (device_ == nullptr) return HidTransfer::Failed;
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
        return true;
    }

    // hidapi does not show the descriptor; the device object's address is
    // just as unique while it is open.
    uint64_t NativeHandle() const override {
        return device_ != nullptr ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(device_)) : kClosed;
    }

private:
    static constexpr uint32_t kProductStringIndex = 2;
    hid_device* device_;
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
        // An empty list is a walk without interfaces, not a failure.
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
        return std::make_unique<HidapiDevice>(device);
    }
};

}  // namespace

std::shared_ptr<HidBackend> MakeSystemHidBackend() { return std::make_shared<HidapiBackend>(); }

}  // namespace zt::platform
