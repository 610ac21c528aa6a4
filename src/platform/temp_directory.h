// The system's directory for temporary files.
#pragma once

#include <optional>
#include <string>

namespace zt::platform {

// With its trailing separator, in UTF-16 units. Windows: GetTempPathW.
// Elsewhere: $TMPDIR when it is set and not empty, else /tmp; its bytes are
// UTF-8 (nullopt when they are not).
std::optional<std::u16string> TemporaryDirectory();

}  // namespace zt::platform
