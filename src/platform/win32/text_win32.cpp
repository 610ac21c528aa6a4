/*
 * Converts UTF-16 text to the process's ANSI code page, both entry points sharing one helper that
 * works on a pointer and a length.
 */
#include <windows.h>

#include "platform/text.h"

namespace zt::platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

std::string ansiOf(const wchar_t* text, std::size_t size) {
    // WideCharToMultiByte treats a zero length as an error, so empty text returns early. Otherwise
    // the first call only measures and the second fills the string.
    if (size == 0) return std::string();
    const int length = static_cast<int>(size);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

}  // namespace

std::string WideToAnsi(const std::wstring& text) { return ansiOf(text.data(), text.size()); }

std::string Utf16ToAnsi(std::u16string_view text) {
    return ansiOf(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

}  // namespace zt::platform
