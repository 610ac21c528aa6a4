// Makes the frame protocol a reader generation speaks. Tests replace the maker
// through SetProtocolFactory; the seam is never exported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "protocol/protocol.h"

namespace zt::reader {

using ProtocolFactory = std::function<std::unique_ptr<protocol::Protocol>(int32_t family)>;

// Empty when the library has no protocol for the family; a reader without a
// protocol answers ErrProtocolUnsupported for every exchange.
std::unique_ptr<protocol::Protocol> MakeProtocol(int32_t family);

// An empty factory restores the built-in one.
void SetProtocolFactory(ProtocolFactory factory);

}  // namespace zt::reader
