// Status words of RP device answers and the result codes they stand for.
#pragma once

#include <cstdint>

namespace zt::reader::protocol {

// 0 gives ResultOk; a word the devices are not known to send gives
// ErrReaderUnknown.
int32_t MapRpStatus(uint32_t status);

}  // namespace zt::reader::protocol
