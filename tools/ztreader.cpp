// ztreader: command-line access to the ztReader library through its public C
// interface, the way an application uses it.
//
//   ztreader codes                       every result code with its texts
//   ztreader des MODE KEYHEX DATAHEX     DES / triple DES (ztEntrdes_HEX)
//   ztreader hex2bin TEXT                hexadecimal text to bytes (HexToBin)
//   ztreader bin2hex HEX...              bytes to hexadecimal text (BinToHex)
//
// Exit status: 0 done, 1 the library answered an error, 2 bad arguments.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ztReader.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitLibraryError = 1;
constexpr int kExitUsage = 2;

// getErrDescription needs room for the longest text (37 bytes) and its zero byte.
constexpr std::size_t kErrorTextSize = 38;

using Args = std::span<char* const>;

struct Subcommand {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(Args args);
};

int usage();

std::string errorText(int32_t code, int32_t table) {
    char buffer[kErrorTextSize + 1] = {};
    getErrDescription(code, table, buffer);
    return buffer;
}

// The library's Chinese texts are GBK (code page 936); the terminal wants UTF-8.
std::string gbkToUtf8(const std::string& gbk) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return gbk;
    std::string input = gbk;
    std::string output(input.size() * 2 + 4, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1)) return "(not GBK)";
    output.resize(output.size() - outLeft);
    return output;
}

std::string trimTrailingSpaces(std::string text) {
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

void reportLibraryError(const char* function, int32_t code) {
    std::fprintf(stderr, "ztreader: %s answered %d: %s\n", function, code,
                 gbkToUtf8(trimTrailingSpaces(errorText(code, 0))).c_str());
}

void printBytes(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::printf(i == 0 ? "%02X" : " %02X", bytes[i]);
    std::printf("\n");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict parsing of the tool's own arguments: pairs of hexadecimal digits only.
bool parseHexArgument(std::string_view text, std::vector<uint8_t>& bytes) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

bool parseMode(const char* text, uint8_t& mode) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > 0xFF) return false;
    mode = static_cast<uint8_t>(value);
    return true;
}

// Every listed code, the first unlisted negative code and a positive one.
std::vector<int32_t> codesToShow() {
    std::vector<int32_t> codes;
    for (int32_t code = 0; code >= -60; --code) codes.push_back(code);
    codes.push_back(-4096);
    codes.push_back(-61);
    codes.push_back(1);
    return codes;
}

int runCodes(Args args) {
    if (!args.empty()) return usage();
    std::printf("%6s  %5s  %-9s  %s\n", "code", "bytes", "english", "text (GBK shown as UTF-8)");
    for (int32_t code : codesToShow()) {
        const std::string chinese = errorText(code, 0);
        const std::string english = "\"" + errorText(code, 1) + "\"";
        std::printf("%6d  %5zu  %-9s  %s\n", code, chinese.size(), english.c_str(),
                    gbkToUtf8(trimTrailingSpaces(chinese)).c_str());
    }
    return kExitOk;
}

int runDes(Args args) {
    uint8_t mode = 0;
    if (args.size() != 3 || !parseMode(args[0], mode)) return usage();
    const char* keyHex = args[1];
    const char* dataHex = args[2];
    std::vector<char> output(std::strlen(dataHex) * 2 + 1, '\0');
    const int32_t result = ztEntrdes_HEX(mode, keyHex, dataHex, output.data());
    if (result < 0) {
        reportLibraryError("ztEntrdes_HEX", result);
        return kExitLibraryError;
    }
    std::printf("%s\n", output.data());
    return kExitOk;
}

int runHexToBin(Args args) {
    if (args.size() != 1) return usage();
    const char* text = args[0];
    // HexToBin fills length / 2 bytes: the decoded ones, then zeros.
    std::vector<uint8_t> bytes(std::strlen(text) / 2 + 1, 0);
    const int32_t result = HexToBin(text, bytes.data(), 0);
    if (result < 0) {
        reportLibraryError("HexToBin", result);
        return kExitLibraryError;
    }
    const std::size_t written = std::strlen(text) / 2;
    printBytes(bytes.data(), written);
    std::printf("(%d decoded, %zu written)\n", result, written);
    return kExitOk;
}

int runBinToHex(Args args) {
    std::vector<uint8_t> bytes;
    if (args.empty()) return usage();
    for (const char* arg : args)
        if (!parseHexArgument(arg, bytes)) return usage();
    std::vector<char> text(bytes.size() * 2 + 1, '\0');
    const int32_t result = BinToHex(bytes.data(), text.data(), static_cast<uint32_t>(bytes.size()));
    if (result < 0) {
        reportLibraryError("BinToHex", result);
        return kExitLibraryError;
    }
    std::printf("%s\n", text.data());
    return kExitOk;
}

// Reader commands against a device or the simulator join this table.
constexpr Subcommand kSubcommands[] = {
    {"codes", "", "every result code with its Chinese and English text", runCodes},
    {"des", "MODE KEYHEX DATAHEX", "DES (mode 0 decrypt, 1 encrypt) or triple DES (16, 17)", runDes},
    {"hex2bin", "TEXT", "bytes of a hexadecimal text (other characters skipped)", runHexToBin},
    {"bin2hex", "HEX...", "hexadecimal text of the bytes given as digit pairs", runBinToHex},
};

int usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Subcommand& sub : kSubcommands)
        std::fprintf(stderr, "  ztreader %s %-20s %s\n", sub.name, sub.arguments, sub.summary);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view name = argv[1];
    for (const Subcommand& sub : kSubcommands)
        if (name == sub.name) return sub.run(Args(argv + 2, static_cast<std::size_t>(argc - 2)));
    std::fprintf(stderr, "ztreader: unknown command '%s'\n", argv[1]);
    return usage();
}
