/*
 * Keeps the USB knowledge in constant arrays and answers look-ups by walking them from the first
 * row, so the row order decides between several matches. Vendor and product IDs lead to a report
 * mode and the mode to its report sizes, while the USB strings lead to a protocol family.
 */
#include "readerimpl/usb_tables.h"

namespace zt::reader::readerimpl {
namespace {

constexpr UsbDeviceId kDevices[] = {
    {0x10C4, 0x82CD, ReportMode::Feature},
    {0x0483, 0x5A54, ReportMode::Interrupt},
};

constexpr UsbManufacturer kManufacturers[] = {
    {L"Kestrovanhal", kFamilyRpDevices},
    {L"SLAB", kFamilyDpDevices},
};

constexpr UsbProductFamily kProductFamilies[] = {
    {L"Kestrovanhal", L"Q7", kFamilyDpDevices},
};

// The payload is the report length less the ID byte: 255 - 1 = 254 and 64 - 1 = 63.
constexpr ReportFormat kFormats[] = {
    {ReportMode::Feature, 6, 255, 254},
    {ReportMode::Interrupt, 2, 64, 63},
};

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    // Searching backwards from position 0 can match at the start alone, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::span<const UsbDeviceId> UsbDeviceTable() { return kDevices; }
std::span<const UsbManufacturer> UsbManufacturerTable() { return kManufacturers; }

const UsbDeviceId* FindUsbDevice(uint16_t vendorId, uint16_t productId) {
    for (const UsbDeviceId& device : kDevices)
        if (device.vendorId == vendorId && device.productId == productId) return &device;
    return nullptr;
}

const UsbManufacturer* FindUsbManufacturer(const std::wstring& manufacturer) {
    for (const UsbManufacturer& entry : kManufacturers)
        if (manufacturer == entry.name) return &entry;
    return nullptr;
}

const ReportFormat& ReportFormatOf(ReportMode mode) {
    for (const ReportFormat& format : kFormats)
        if (format.mode == mode) return format;
    // A mode without a row gets the Feature format, since a reference cannot say "not found".
    return kFormats[0];
}

int32_t UsbProtocolFamily(const std::wstring& manufacturer, const std::wstring& product) {
    // Product rows go first: a listed prefix gives 256 although the manufacturer's own row gives
    // 0.
    for (const UsbProductFamily& entry : kProductFamilies)
        if (manufacturer == entry.manufacturer && startsWith(product, entry.productPrefix)) return entry.family;
    const UsbManufacturer* known = FindUsbManufacturer(manufacturer);
    return known != nullptr ? known->family : kFamilyDpDevices;
}

}  // namespace zt::reader::readerimpl
