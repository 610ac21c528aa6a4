// UTF-8, the file system's encoding here, to and from the UTF-16 units of
// outside libraries. Used by the POSIX implementations of the platform layer
// only. Nullopt when the input is not valid in its encoding: a path is never
// passed on with a character guessed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zt::platform {

std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

}  // namespace zt::platform
