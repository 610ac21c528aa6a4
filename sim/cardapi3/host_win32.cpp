/*
 * Reads environment variables and opens files through the wide-character Windows calls, converting
 * UTF-8 names, paths and modes to UTF-16 first.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "host.h"
#include "utf.h"

namespace cardapi3 {
namespace {

std::wstring wide(const std::string& text) {
    const std::optional<std::u16string> units = Utf8ToUtf16(text);
    // Bytes that are not UTF-8 give an empty string, which OpenFile turns into a null file.
    if (!units) return std::wstring();
    return std::wstring(units->begin(), units->end());
}

}  // namespace

// The process's own environment block, which SetEnvironmentVariable changes.
std::optional<std::string> EnvironmentValue(const char* name) {
    const std::wstring wideName = wide(name);
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::vector<wchar_t> value(needed);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    // Success gives the length without the final zero, so a length of needed or more means the
    // value grew between the two calls.
    if (length == 0 || length >= needed) return std::nullopt;
    return Utf16ToUtf8(std::u16string(value.begin(), value.begin() + length));
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    const std::wstring widePath = wide(path);
    if (widePath.empty()) return nullptr;
    return _wfopen(widePath.c_str(), wide(mode).c_str());
}

}  // namespace cardapi3
