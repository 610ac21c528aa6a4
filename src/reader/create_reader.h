// Decides which reader generation a port speaks to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reader/reader.h"

namespace zt::reader {

// On ResultOk `reader` receives a new, open reader; otherwise it is left
// empty and the result says why.
int32_t CreateReader(const std::string& port, const std::string& param, std::unique_ptr<Reader>& reader);

}  // namespace zt::reader
