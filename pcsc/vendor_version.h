// SCARD_ATTR_VENDOR_IFD_VERSION is a DWORD 0xMMmmbbbb (major, minor, build),
// which applications read as a number; the readers tell their version as a
// text such as "ZT-RP V1.00" or "DP V2.3.15".
#pragma once

#include <cstdint>
#include <string_view>

namespace zt::pcsc {

// The first run of numbers separated by dots in `text` as major, minor and
// build; each part is capped at its field, and a text without a number is 0.
uint32_t VendorVersionDword(std::string_view text);

}  // namespace zt::pcsc
