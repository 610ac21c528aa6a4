// ztreader: exit codes, result texts and the parsing of the program's own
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

#include "result_names.h"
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

// Sends standard output to the null device (ztreader -q).
void silenceStandardOutput();

// The columns a UTF-8 text takes on a terminal: the Chinese characters (three
// bytes in UTF-8) take two, the others one.
inline std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        width += (c & 0xF0) == 0xE0 ? 2 : 1;
    }
    return width;
}

inline std::string trimTrailingSpaces(std::string text) {
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The Chinese text of a result code, readable on a UTF-8 terminal.
inline std::string codeText(int32_t code) { return gbkToUtf8(trimTrailingSpaces(errorText(code, 0))); }

// The header's name of a result code and its English description. Readers
// of the DP generation answer their negated status bytes (-80, -128 to -225),
// which have no name.
struct ResultName {
    std::string name;
    std::string description;
};

constexpr int32_t kDpStatusSingle = -80;
constexpr int32_t kDpStatusFirst = -128;
constexpr int32_t kDpStatusLast = -225;

inline ResultName resultName(int32_t code) {
    if (const result_name* known = result_name_of(code)) return {known->name, known->description};
    if (code >= 0) return {"", ""};
    if (code == kDpStatusSingle || (code <= kDpStatusFirst && code >= kDpStatusLast)) {
        char status[48];
        std::snprintf(status, sizeof status, "the DP reader's own status 0x%02X", static_cast<unsigned>(-code));
        return {"", status};
    }
    return {"", "a code the header does not name"};
}

// "ZT_ERR_NOT_AUTHENTICATED: the card is not authenticated (卡片尚未被认证)".
inline std::string describeResult(int32_t code) {
    const ResultName named = resultName(code);
    return (named.name.empty() ? "" : named.name + ": ") + named.description + " (" + codeText(code) + ")";
}

// An argument the tool refuses before any library call: one line names it
// and says what it should be.
struct BadArgument {
    std::string message;
};

// A count of arguments the subcommand does not take.
struct WrongCount {};

inline void expectArguments(Args args, std::size_t least, std::size_t most) {
    if (args.size() < least || args.size() > most) throw WrongCount{};
}

[[noreturn]] inline void refuse(const char* name, std::string_view given, const char* expected) {
    throw BadArgument{std::string(name) + " '" + std::string(given) + "' should be " + expected};
}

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

inline bool parseSigned(const char* text, int32_t& value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// The same parsers for a named argument of a subcommand: a refusal names it
// and says what it should be.
inline uint32_t unsignedArgument(const char* name, const char* text, uint32_t max, const char* expected) {
    uint32_t value = 0;
    if (!parseUnsigned(text, max, value)) refuse(name, text, expected);
    return value;
}

inline int32_t signedArgument(const char* name, const char* text) {
    int32_t value = 0;
    if (!parseSigned(text, value)) refuse(name, text, "a whole number from -2147483648 to 2147483647");
    return value;
}

inline std::vector<uint8_t> hexArgument(const char* name, std::string_view text, const char* expected) {
    std::vector<uint8_t> bytes;
    if (!parseHexArgument(text, bytes)) refuse(name, text, expected);
    return bytes;
}

inline std::vector<uint8_t> hexOfSizeArgument(const char* name, std::string_view text, std::size_t size,
                                              const char* expected) {
    std::vector<uint8_t> bytes;
    if (!parseHexOfSize(text, size, bytes)) refuse(name, text, expected);
    return bytes;
}

}  // namespace ztreader
