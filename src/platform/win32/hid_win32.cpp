// HID devices through the device-setup and HidD_* functions, with overlapped
// reads and writes on a manual-reset event of each open device.
#include <windows.h>

#include <setupapi.h>

// The HID header of the mingw-w64 toolchain declares C functions without
// saying so to C++.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/hid.h"
#include "platform/transfer_cancel.h"

namespace zt::platform {
namespace {

constexpr uint64_t kClosed = ~uint64_t{0};
// The HID string functions are given this many bytes of a zeroed buffer.
// An odd count: a string that fills it leaves half of a 64th character in
// the last unit and no terminator, so the text is taken by length.
constexpr ULONG kStringBytes = 127;
constexpr std::size_t kStringBufferUnits = (kStringBytes + 1) / sizeof(wchar_t);
static_assert(kHidStringChars < kStringBufferUnits);

using Clock = std::chrono::steady_clock;

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

std::string narrow(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return std::string();
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes - 1));
    return text;
}

// `get(buffer, bytes)` is one of the HID string functions bound to a device.
template <class Get>
bool readString(Get get, std::wstring& text) {
    std::array<wchar_t, kStringBufferUnits> buffer{};
    if (!get(buffer.data(), kStringBytes)) return false;
    const auto whole = buffer.begin() + kHidStringChars;
    text.assign(buffer.begin(), std::find(buffer.begin(), whole, L'\0'));
    return true;
}

class SetupDiEnumeration : public HidEnumeration {
public:
    SetupDiEnumeration(HDEVINFO set, GUID guid) : set_(set), guid_(guid) {}
    ~SetupDiEnumeration() override { SetupDiDestroyDeviceInfoList(set_); }

    HidStep Next(std::string& path) override {
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof(item);
        if (!SetupDiEnumDeviceInterfaces(set_, nullptr, &guid_, index_++, &item)) return HidStep::End;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set_, &item, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return HidStep::Failed;
        std::vector<uint8_t> storage(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set_, &item, detail, size, nullptr, nullptr)) return HidStep::Failed;
        path = narrow(detail->DevicePath);
        return HidStep::Interface;
    }

private:
    HDEVINFO set_;
    GUID guid_;
    DWORD index_ = 0;
};

// The system calls on the transfer that `overlapped` records.
class Win32PendingTransfer : public PendingTransfer {
public:
    Win32PendingTransfer(HANDLE device, OVERLAPPED& overlapped) : device_(device), overlapped_(overlapped) {}

    void Cancel() override { CancelIoEx(device_, &overlapped_); }

    void WaitForEnd(uint32_t timeoutMs) override { WaitForSingleObject(overlapped_.hEvent, timeoutMs); }

    TransferState State(std::size_t& moved) override {
        DWORD count = 0;
        if (GetOverlappedResult(device_, &overlapped_, &count, FALSE)) {
            moved = count;
            return TransferState::Completed;
        }
        switch (GetLastError()) {
            case ERROR_IO_INCOMPLETE:
                return TransferState::Running;
            case ERROR_OPERATION_ABORTED:
                return TransferState::Cancelled;
            default:
                return TransferState::Failed;
        }
    }

private:
    HANDLE device_;
    OVERLAPPED& overlapped_;
};

// The system writes a transfer's record and buffer until the transfer has
// ended, which may be after its caller gave up on it: they belong to the
// device, not to the caller's stack, and a transfer that never ends keeps
// them from being reused or freed.
struct TransferRecord {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> buffer;
    bool busy = false;  // a transfer given up on has not ended yet
};

class Win32HidDevice : public HidDevice {
public:
    Win32HidDevice(HANDLE device, HANDLE event)
        : device_(device), event_(event), record_(std::make_unique<TransferRecord>()) {}
    ~Win32HidDevice() override {
        if (open()) CloseHandle(device_);
        device_ = INVALID_HANDLE_VALUE;
        letGoOfRecord();
        if (event_ != nullptr) CloseHandle(event_);
    }

    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        if (!open() || !HidD_GetAttributes(device_, &attributes)) return false;
        vendorId = attributes.VendorID;
        productId = attributes.ProductID;
        return true;
    }

    bool GetManufacturerString(std::wstring& text) override {
        return open() && readString([&](PVOID b, ULONG n) { return HidD_GetManufacturerString(device_, b, n); }, text);
    }

    bool GetIndexedString(uint32_t index, std::wstring& text) override {
        return open() && readString([&](PVOID b, ULONG n) { return HidD_GetIndexedString(device_, index, b, n); },
                                    text);
    }

    bool GetSerialNumberString(std::wstring& text) override {
        return open() && readString([&](PVOID b, ULONG n) { return HidD_GetSerialNumberString(device_, b, n); }, text);
    }

    bool GetFeature(std::span<uint8_t> report) override {
        return open() && HidD_GetFeature(device_, report.data(), static_cast<ULONG>(report.size()));
    }

    bool SetFeature(std::span<const uint8_t> report) override {
        if (!open()) return false;
        // HidD_SetFeature takes a writable buffer but does not change it.
        std::vector<uint8_t> copy(report.begin(), report.end());
        return HidD_SetFeature(device_, copy.data(), static_cast<ULONG>(copy.size()));
    }

    // A wait that ends any other way than by the event or its time-out
    // starts the read again, within what is left of the time.
    HidTransfer ReadInput(std::span<uint8_t> into, uint32_t timeoutMs, std::size_t& moved) override {
        moved = 0;
        if (!recordFree()) return HidTransfer::Failed;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::vector<uint8_t>& buffer = record_->buffer;
        buffer.assign(into.size(), 0);
        for (;;) {
            bool waitBroke = false;
            const HidTransfer result = transfer(
                [&](OVERLAPPED& overlapped, DWORD& count) {
                    return ReadFile(device_, buffer.data(), static_cast<DWORD>(buffer.size()), &count, &overlapped);
                },
                deadline, waitBroke, moved);
            if (result == HidTransfer::Done) {
                moved = std::min(moved, into.size());
                std::copy_n(buffer.begin(), moved, into.begin());
                return result;
            }
            const bool again =
                waitBroke && result == HidTransfer::TimedOut && !record_->busy && Clock::now() < deadline;
            if (!again) return result;
        }
    }

    HidTransfer WriteOutput(std::span<const uint8_t> report, uint32_t timeoutMs, std::size_t& moved) override {
        moved = 0;
        if (!recordFree()) return HidTransfer::Failed;
        std::vector<uint8_t>& buffer = record_->buffer;
        buffer.assign(report.begin(), report.end());
        bool waitBroke = false;
        return transfer(
            [&](OVERLAPPED& overlapped, DWORD& count) {
                return WriteFile(device_, buffer.data(), static_cast<DWORD>(buffer.size()), &count, &overlapped);
            },
            Clock::now() + std::chrono::milliseconds(timeoutMs), waitBroke, moved);
    }

    bool FlushInput() override { return open() && HidD_FlushQueue(device_); }

    // All I/O on the device, whichever thread started it.
    bool CancelIo() override { return open() && CancelIoEx(device_, nullptr); }

    bool Close() override {
        if (!open()) return true;
        if (!CloseHandle(device_)) return false;
        device_ = INVALID_HANDLE_VALUE;
        letGoOfRecord();
        CloseHandle(event_);
        event_ = nullptr;
        return true;
    }

    uint64_t NativeHandle() const override {
        return device_ != INVALID_HANDLE_VALUE ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(device_))
                                               : kClosed;
    }

private:
    bool open() const { return device_ != INVALID_HANDLE_VALUE; }

    // A transfer given up on that has ended since gives the record back; what
    // it moved belonged to an exchange that has failed already.
    bool recordFree() {
        if (!open()) return false;
        if (record_->busy) {
            std::size_t ignored = 0;
            record_->busy = Win32PendingTransfer(device_, record_->overlapped).State(ignored) == TransferState::Running;
        }
        return !record_->busy;
    }

    // Starts one transfer on the record with `start` (ReadFile or WriteFile)
    // and sees it to its end, cancelling it at `deadline`. `waitBroke` tells
    // that the wait ended neither by the event nor by its time-out.
    template <class Start>
    HidTransfer transfer(Start start, Clock::time_point deadline, bool& waitBroke, std::size_t& moved) {
        ResetEvent(event_);
        OVERLAPPED& overlapped = record_->overlapped;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event_;
        DWORD count = 0;
        if (start(overlapped, count)) {
            moved = count;
            return HidTransfer::Done;
        }
        if (GetLastError() != ERROR_IO_PENDING) return HidTransfer::Failed;
        const DWORD wait = WaitForSingleObject(event_, remainingMs(deadline));
        Win32PendingTransfer pending(device_, overlapped);
        if (wait == WAIT_OBJECT_0) {
            const TransferState state = pending.State(moved);
            if (state == TransferState::Completed) return HidTransfer::Done;
            if (state != TransferState::Running) return HidTransfer::Failed;
        }
        waitBroke = wait != WAIT_TIMEOUT && wait != WAIT_OBJECT_0;
        const TransferEnd end = EndTimedOutTransfer(pending);
        record_->busy = end.stillRunning;
        moved = end.moved;
        return end.result;
    }

    // With the device closed the system ends what it still had under way;
    // a record whose transfer has not ended even so is left to the system
    // rather than freed under it.
    void letGoOfRecord() {
        if (!record_ || !record_->busy) return;
        WaitForSingleObject(event_, kCancelWaitMs);
        if (!HasOverlappedIoCompleted(&record_->overlapped)) static_cast<void>(record_.release());
    }

    static DWORD remainingMs(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<DWORD>(left) : 0;
    }

    HANDLE device_;
    HANDLE event_;
    std::unique_ptr<TransferRecord> record_;
};

class Win32HidBackend : public HidBackend {
public:
    std::unique_ptr<HidEnumeration> Enumerate() override {
        GUID guid{};
        HidD_GetHidGuid(&guid);
        HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<SetupDiEnumeration>(set, guid);
    }

    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        const std::wstring wide = widen(path);
        if (wide.empty()) return nullptr;
        HANDLE device = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (device == INVALID_HANDLE_VALUE) return nullptr;
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) {
            CloseHandle(device);
            return nullptr;
        }
        return std::make_unique<Win32HidDevice>(device, event);
    }
};

}  // namespace

std::shared_ptr<HidBackend> MakeSystemHidBackend() { return std::make_shared<Win32HidBackend>(); }

}  // namespace zt::platform
