/*
 * Finds out by a runtime type check whether the reader's transport is the USB one, and copies the
 * IDs from its device row.
 */
#include "usb_ids.h"

#include "reader/reader_impl.h"
#include "readerimpl/usb_reader.h"

namespace zt::pcsc {

std::optional<UsbIds> UsbIdsOf(const reader::Reader& device) {
    const auto* usb = dynamic_cast<const reader::readerimpl::ReaderUsb*>(device.Impl().Transport());
    // The cast gives null for a transport of another type.
    if (usb == nullptr || usb->deviceId == nullptr) return std::nullopt;
    return UsbIds{usb->deviceId->vendorId, usb->deviceId->productId};
}

}  // namespace zt::pcsc
