// What the library knows about its USB readers: which vendor and product IDs
// it accepts and how each moves its reports, which manufacturer strings it
// trusts, and which protocol family a reader speaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zt::reader::readerimpl {

enum class ReportMode : int32_t {
    Feature = 0,
    Interrupt = 2,
};

struct UsbDeviceId {
    uint16_t vendorId;
    uint16_t productId;
    ReportMode mode;
};

// How the stream travels in the reports of one mode.
struct ReportFormat {
    ReportMode mode;
    uint8_t reportId;            // of the reports to the device (feature: both ways)
    std::size_t reportLength;    // with the ID byte
    std::size_t payloadLength;   // stream bytes a report carries
};

struct UsbManufacturer {
    const wchar_t* name;
    int32_t family;  // spoken by its readers unless a product prefix says otherwise
};

// Products of a manufacturer that speak another family than its others.
struct UsbProductFamily {
    const wchar_t* manufacturer;
    const wchar_t* productPrefix;
    int32_t family;
};

// The protocol families a reader announces through its USB strings (the
// values of ReaderBase::protocolFamily).
inline constexpr int32_t kFamilyRpDevices = 0;
inline constexpr int32_t kFamilyDpDevices = 256;

inline constexpr uint8_t kPaddingByte = 0xFF;
inline constexpr uint32_t kProductStringIndex = 2;

// In the order candidates are checked.
std::span<const UsbDeviceId> UsbDeviceTable();
std::span<const UsbManufacturer> UsbManufacturerTable();

// Null when the pair is not one of ours.
const UsbDeviceId* FindUsbDevice(uint16_t vendorId, uint16_t productId);
// Null when the manufacturer string is not one we trust.
const UsbManufacturer* FindUsbManufacturer(const std::wstring& manufacturer);

const ReportFormat& ReportFormatOf(ReportMode mode);

// The family a reader with these strings announces; a manufacturer outside
// the table counts as the DP family.
int32_t UsbProtocolFamily(const std::wstring& manufacturer, const std::wstring& product);

}  // namespace zt::reader::readerimpl
