// HID devices of the operating system, as the USB transport needs them: walk
// the present HID interfaces, open one by its path, read its IDs and strings,
// move feature, input and output reports, flush queued input, close. One
// backend per system (posix/ through hidapi's hidraw backend, win32/ through
// SetupDi and HidD_*); the rest of the library never sees an OS type.
//
// Tests attach simulated devices by installing another backend through
// SetHidBackend. That seam is internal to the library and never exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zt::platform {

// USB string descriptors are read into zeroed 127-byte buffers of UTF-16
// units, which hold at most this many characters; longer strings come back
// cut to this length.
inline constexpr std::size_t kHidStringChars = 63;

enum class HidStep {
    Interface,  // the next interface's path is given
    End,        // the system has no more interfaces
    Failed,     // the path of the next interface could not be had
};

// One walk over the present HID device interfaces, in the system's order.
class HidEnumeration {
public:
    virtual ~HidEnumeration() = default;
    virtual HidStep Next(std::string& path) = 0;
};

enum class HidTransfer {
    Done,      // the transfer ended; the byte count tells how much moved
    TimedOut,  // not finished in time; the transfer was cancelled
    Failed,    // the system reported an error
};

class HidDevice {
public:
    virtual ~HidDevice() = default;

    virtual bool GetAttributes(uint16_t& vendorId, uint16_t& productId) = 0;
    // At most kHidStringChars characters each.
    virtual bool GetManufacturerString(std::wstring& text) = 0;
    virtual bool GetIndexedString(uint32_t index, std::wstring& text) = 0;
    virtual bool GetSerialNumberString(std::wstring& text) = 0;

    // `report[0]` names the report ID; the whole span is the report.
    virtual bool GetFeature(std::span<uint8_t> report) = 0;
    virtual bool SetFeature(std::span<const uint8_t> report) = 0;

    // One input report into `into` (its size is the report length), waiting
    // at most `timeoutMs`.
    virtual HidTransfer ReadInput(std::span<uint8_t> into, uint32_t timeoutMs, std::size_t& moved) = 0;
    // One output report (or the part of it not yet sent), waiting at most
    // `timeoutMs` for the device to take it.
    virtual HidTransfer WriteOutput(std::span<const uint8_t> report, uint32_t timeoutMs, std::size_t& moved) = 0;

    // Drops input reports queued by the system.
    virtual bool FlushInput() = 0;
    // Cancels the I/O under way on the device, whichever thread started it.
    virtual bool CancelIo() = 0;

    // False when the system refuses; the device then stays open.
    virtual bool Close() = 0;
    // The system's handle as a number while open; all ones after Close.
    virtual uint64_t NativeHandle() const = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Null when the list of interfaces cannot be had.
    virtual std::unique_ptr<HidEnumeration> Enumerate() = 0;
    // Null when the path cannot be opened for reading and writing.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

// The backend of this system.
std::shared_ptr<HidBackend> MakeSystemHidBackend();

// The backend in use: the system's unless a test installed another.
std::shared_ptr<HidBackend> CurrentHidBackend();

// Null restores the system's backend. Devices opened before keep the
// backend they came from.
void SetHidBackend(std::shared_ptr<HidBackend> backend);

}  // namespace zt::platform
