/*
 * Offers the attached readers to a visitor, one open device at a time. An interface is opened, its
 * IDs are looked up, then its strings are read and its manufacturer checked; a device that does
 * not qualify is closed before the walk moves on.
 */
#include "readerimpl/usb_enumeration.h"

namespace zt::reader::readerimpl {
namespace {

void closeDevice(std::unique_ptr<platform::HidDevice>& device) {
    device->Close();
    device.reset();
}

bool readStrings(platform::HidDevice& device, UsbCandidate& candidate) {
    return device.GetManufacturerString(candidate.manufacturer) &&
           device.GetIndexedString(kProductStringIndex, candidate.product) &&
           device.GetSerialNumberString(candidate.serial);
}

}  // namespace

UsbWalkEnd WalkUsbCandidates(platform::HidBackend& backend, const UsbCandidateVisitor& visit) {
    std::unique_ptr<platform::HidEnumeration> interfaces = backend.Enumerate();
    if (!interfaces) return UsbWalkEnd::NoList;
    for (;;) {
        std::string path;
        const platform::HidStep step = interfaces->Next(path);
        if (step == platform::HidStep::End) return UsbWalkEnd::Finished;
        if (step == platform::HidStep::Failed) return UsbWalkEnd::Broken;

        UsbCandidate candidate;
        candidate.device = backend.Open(path);
        // An interface that cannot be opened is skipped, while an opened device whose IDs cannot
        // be read ends the whole walk as Broken.
        if (!candidate.device) continue;

        uint16_t vendorId = 0;
        uint16_t productId = 0;
        if (!candidate.device->GetAttributes(vendorId, productId)) {
            closeDevice(candidate.device);
            return UsbWalkEnd::Broken;
        }
        candidate.id = FindUsbDevice(vendorId, productId);
        if (candidate.id == nullptr || !readStrings(*candidate.device, candidate) ||
            FindUsbManufacturer(candidate.manufacturer) == nullptr) {
            closeDevice(candidate.device);
            continue;
        }
        if (visit(candidate)) return UsbWalkEnd::Finished;
        // The pointer is null when the visitor moved the device away yet answered false;
        // closeDevice would dereference it.
        if (candidate.device) closeDevice(candidate.device);
    }
}

}  // namespace zt::reader::readerimpl
