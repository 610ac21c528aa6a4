// ztreader: exit codes, error texts and the parsing of the program's own
// arguments. Used by ztreader.cpp only.
#pragma once


#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ztReader.h"

namespace ztreader {

constexpr int kExitOk = 0;
constexpr int kExitLibraryError = 1;
constexpr int kExitUsage = 2;

using Args = std::span<char* const>;

inline std::string errorText(int32_t code, int32_t table) {
    char buffer[ZT_ERROR_TEXT_SIZE] = {};
    getErrDescription(code, table, buffer);
    return buffer;
}

// The library's Chinese texts are GBK (code page 936); the terminal wants
// UTF-8. A text that is not GBK comes back as "(not GBK)". One
// implementation for each system, in tools/console/.
std::string gbkToUtf8(const std::string& gbk);

// Makes the terminal show UTF-8 output; called once at start.
void prepareConsole();

// Sets ZTREADER_TRACE for this run, before any reader opens.
bool setTraceFile(const char* path);

inline std::string trimTrailingSpaces(std::string text) {
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The Chinese text of a result code, readable on a UTF-8 terminal.
inline std::string codeText(int32_t code) { return gbkToUtf8(trimTrailingSpaces(errorText(code, 0))); }

inline std::string hexOf(const uint8_t* bytes, std::size_t count, const char* separator = " ") {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += separator;
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict parsing of the tool's own arguments: pairs of hexadecimal digits only.
inline bool parseHexArgument(std::string_view text, std::vector<uint8_t>& bytes) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Exactly `size` bytes of hexadecimal digit pairs (a key, a password).
inline bool parseHexOfSize(std::string_view text, std::size_t size, std::vector<uint8_t>& bytes) {
    bytes.clear();
    return parseHexArgument(text, bytes) && bytes.size() == size;
}

// An APDU may be given with blanks between its bytes ("00 84 00 00 08").
inline std::string withoutBlanks(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) kept += c;
    return kept;
}

// A decimal or 0x-prefixed number no larger than `max`.
inline bool parseUnsigned(const char* text, uint32_t max, uint32_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || parsed > max) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

inline bool parseByte(const char* text, uint8_t& value) {
    uint32_t parsed = 0;
    if (!parseUnsigned(text, 0xFF, parsed)) return false;
    value = static_cast<uint8_t>(parsed);
    return true;
}

inline bool parseSigned(const char* text, int32_t& value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

}  // namespace ztreader
