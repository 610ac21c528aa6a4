// The console side of ztreader on Windows: GBK through code page 936, and a
// console switched to UTF-8 output.
#include <windows.h>

#include <cstdio>
#include <string>

#include "../ztreader_text.h"

namespace ztreader {
namespace {

// Converts GBK text to UTF-8 by way of UTF-16, switches the console's output to UTF-8 so that such
// text displays, and sets the trace variable in the environment of this process.
constexpr UINT kGbkCodePage = 936;

}  // namespace

std::string gbkToUtf8(const std::string& gbk) {
    // MultiByteToWideChar fails on a length of 0, which would turn empty text into "(not GBK)".
    if (gbk.empty()) return gbk;
    const int length = static_cast<int>(gbk.size());
    // The first call only measures. MB_ERR_INVALID_CHARS makes bytes that are not GBK fail instead
    // of being replaced, and the explicit length keeps a terminator out of the count.
    const int wide = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), length, nullptr, 0);
    if (wide <= 0) return "(not GBK)";
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), length, text.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "(not GBK)";
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

void prepareConsole() { SetConsoleOutputCP(CP_UTF8); }

bool setTraceFile(const char* path) { return SetEnvironmentVariableA("ZTREADER_TRACE", path) != 0; }

void silenceStandardOutput() { std::freopen("NUL", "w", stdout); }

}  // namespace ztreader
