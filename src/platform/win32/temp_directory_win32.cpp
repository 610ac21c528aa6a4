#include <windows.h>

#include <vector>

#include "platform/temp_directory.h"

namespace zt::platform {

std::optional<std::u16string> TemporaryDirectory() {
    // Asked for its length first: the directory may be longer than any
    // fixed buffer, and the caller decides what is too long.
    const DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0) return std::nullopt;
    std::vector<wchar_t> path(needed + 1);
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(path.data()), length);
}

}  // namespace zt::platform
