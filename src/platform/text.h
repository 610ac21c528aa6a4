// Wide text to the narrow characters of the system's ANSI code page: CP_ACP
// on Windows, GBK elsewhere (the code page of the Chinese Windows systems
// the readers are sold with). A character the code page lacks becomes "?".
#pragma once

#include <string>

namespace zt::platform {

std::string WideToAnsi(const std::wstring& text);

}  // namespace zt::platform
