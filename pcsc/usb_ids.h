// The USB vendor and product IDs of the reader behind a Reader on USB.
#pragma once

#include <optional>

#include "part10_features.h"
#include "reader/reader.h"

namespace zt::pcsc {

// Those of the device table's row the USB transport opened; empty for a
// serial reader.
std::optional<UsbIds> UsbIdsOf(const reader::Reader& device);

}  // namespace zt::pcsc
