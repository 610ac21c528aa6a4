// Wide text to the narrow characters of the system's ANSI code page: CP_ACP
// on Windows, GBK elsewhere (the code page of the Chinese Windows systems
// the readers are sold with). A character the code page lacks becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace zt::platform {

std::string WideToAnsi(const std::wstring& text);

// The same for UTF-16 units, the wide characters of outside libraries on
// every system (wchar_t has 32 bits outside Windows).
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace zt::platform
