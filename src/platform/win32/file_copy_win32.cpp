#include <windows.h>

#include <string>

#include "platform/file_copy.h"

namespace zt::platform {
namespace {

// Empty when the bytes are not text of the ANSI code page.
std::wstring wideOfAnsi(const char* text) {
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 1) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide.data(), units);
    wide.resize(static_cast<std::size_t>(units - 1));
    return wide;
}

}  // namespace

// The source keeps its UTF-16 units: narrowed to the ANSI code page first, a
// temporary directory with a character outside it would no longer be found.
bool CopyFileReplacing(std::u16string_view source, const char* target) {
    if (target == nullptr) return false;
    const std::wstring to = wideOfAnsi(target);
    if (to.empty()) return false;
    const std::wstring from(reinterpret_cast<const wchar_t*>(source.data()), source.size());
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

}  // namespace zt::platform
