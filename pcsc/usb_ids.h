// The USB vendor and product IDs of the reader behind a Reader on USB.
#pragma once

#include <optional>

#include "part10_features.h"
#include "reader/reader.h"

namespace zt::pcsc {

// Found by the rule the USB transport opens its device by (the number in
// the port string, else the serial number in the parameter string, else the
// first reader); empty for a serial reader or a reader no longer attached.
std::optional<UsbIds> UsbIdsOf(const reader::Reader& device);

}  // namespace zt::pcsc
