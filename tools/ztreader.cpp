// ztreader: command-line access to the ztReader library through its public C
// interface, the way an application uses it.
//
//   ztreader codes                       every result code with its names and texts
//   ztreader des MODE KEYHEX DATAHEX     DES / triple DES (ztEntrdes_HEX)
//   ztreader hex2bin TEXT                hexadecimal text to bytes (HexToBin)
//   ztreader bin2hex HEX...              bytes to hexadecimal text (BinToHex)
//   ztreader [OPTIONS] info|apdu|mifare|sle4442|config PORT PARAM ...
//                                        a reader (or ztsim) opened with ztDevOpen
//   ztreader [OPTIONS] usb               the attached USB readers
//   ztreader [OPTIONS] idcard PHOTOPATH  an identity card through cardapi3
//   ztreader --version                   the library project's version
//   ztreader --help | -h                 the usage, on standard output
// OPTIONS, before the command: --encrypted, --trace FILE, --json, -q.
//
// Exit status: 0 done, 1 the library answered an error, 2 bad arguments.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "version.h"
#include "ztReader.h"
#include "ztreader_idcard.h"
#include "ztreader_reader.h"
#include "ztreader_session.h"
#include "ztreader_text.h"

namespace {

using namespace ztreader;

struct Subcommand {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(const Options& options, Args args);
    bool reports;  // takes --json
};

void reportLibraryError(const Options& options, const char* function, int32_t code) {
    if (options.quiet) return;
    std::fprintf(stderr, "ztreader: %s answered %d %s\n", function, code, describeResult(code).c_str());
}

void printBytes(const uint8_t* bytes, std::size_t count) { std::printf("%s\n", hexOf(bytes, count).c_str()); }

// Every listed code, the first unlisted negative code and a positive one.
std::vector<int32_t> codesToShow() {
    std::vector<int32_t> codes;
    // 0 down to -60 makes 61 codes; with the three added below, the table has 64 rows.
    for (int32_t code = 0; code >= -60; --code) codes.push_back(code);
    codes.push_back(-4096);
    codes.push_back(-61);
    codes.push_back(1);
    return codes;
}

// The library's own texts (getErrDescription: the GBK text with its stored
// width, the English set, empty for the listed codes) beside the header's
// name and description of each code.
constexpr int kTextColumns = 40;  // the longest text, -9, takes 37

int runCodes(const Options&, Args args) {
    expectArguments(args, 0, 0);
    std::printf("%6s  %5s  %-9s  %-*s  %s\n", "code", "bytes", "english", kTextColumns, "text (GBK shown as UTF-8)",
                "name: description");
    for (int32_t code : codesToShow()) {
        const std::string chinese = errorText(code, 0);
        const std::string english = "\"" + errorText(code, 1) + "\"";
        const std::string text = gbkToUtf8(trimTrailingSpaces(chinese));
        const ResultName named = resultName(code);
        const int shown = static_cast<int>(displayWidth(text));
        std::printf("%6d  %5zu  %-9s  %s%*s  %s%s%s\n", code, chinese.size(), english.c_str(), text.c_str(),
                    shown < kTextColumns ? kTextColumns - shown : 0, "", named.name.c_str(),
                    named.name.empty() ? "" : ": ", named.description.c_str());
    }
    return kExitOk;
}

int runDes(const Options& options, Args args) {
    expectArguments(args, 3, 3);
    const auto mode = static_cast<uint8_t>(unsignedArgument("MODE", args[0], 0xFF, "0, 1, 16 or 17"));
    const char* keyHex = args[1];
    const char* dataHex = args[2];
    std::vector<char> output(std::strlen(dataHex) * 2 + 1, '\0');
    const int32_t result = ztEntrdes_HEX(mode, keyHex, dataHex, output.data());
    if (result < 0) {
        reportLibraryError(options, "ztEntrdes_HEX", result);
        return kExitLibraryError;
    }
    std::printf("%s\n", output.data());
    return kExitOk;
}

int runHexToBin(const Options& options, Args args) {
    expectArguments(args, 1, 1);
    const char* text = args[0];
    // HexToBin fills length / 2 bytes: the decoded ones, then zeros.
    std::vector<uint8_t> bytes(std::strlen(text) / 2 + 1, 0);
    const int32_t result = HexToBin(text, bytes.data(), 0);
    if (result < 0) {
        reportLibraryError(options, "HexToBin", result);
        return kExitLibraryError;
    }
    const std::size_t written = std::strlen(text) / 2;
    printBytes(bytes.data(), written);
    std::printf("(%d decoded, %zu written)\n", result, written);
    return kExitOk;
}

int runBinToHex(const Options& options, Args args) {
    expectArguments(args, 1, SIZE_MAX);
    std::vector<uint8_t> bytes;
    for (const char* arg : args) {
        const std::vector<uint8_t> more = hexArgument("HEX", arg, "pairs of hexadecimal digits");
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    std::vector<char> text(bytes.size() * 2 + 1, '\0');
    const int32_t result = BinToHex(bytes.data(), text.data(), static_cast<uint32_t>(bytes.size()));
    if (result < 0) {
        reportLibraryError(options, "BinToHex", result);
        return kExitLibraryError;
    }
    std::printf("%s\n", text.data());
    return kExitOk;
}

constexpr Subcommand kSubcommands[] = {
    {"codes", "", "every result code with its Chinese and English texts, name and description", runCodes, false},
    {"des", "MODE KEYHEX DATAHEX", "DES (mode 0 decrypt, 1 encrypt) or triple DES (16, 17)", runDes, false},
    {"hex2bin", "TEXT", "bytes of a hexadecimal text (other characters skipped)", runHexToBin, false},
    {"bin2hex", "HEX...", "hexadecimal text of the bytes given as digit pairs", runBinToHex, false},
    {"info", "PORT [PARAM]", "hardware version, serial number, remark, card status explained", runInfo, true},
    {"apdu", "PORT PARAM SEAT APDUHEX...", "reset the contact card in SEAT, send each APDU, power down", runApdu,
     true},
    {"mifare", "PORT PARAM SECTOR KEYHEX [VALUE [INCREMENT]]",
     "open the card, authenticate with key A, read the sector's first block,\n"
     "      then init, increment and read a value block in the next one",
     runMifare, true},
    {"sle4442", "PORT PARAM PSCHEX ADDRESS DATAHEX",
     "error counter, read, present the PSC, write DATAHEX at ADDRESS, read back", runSle4442, true},
    {"config", "PORT PARAM OFFSET LENGTH", "read the reader's configuration area", runConfig, true},
    {"usb", "", "serial numbers of the attached USB readers", runUsb, true},
    {"idcard", "PHOTOPATH", "read the identity card through cardapi3: every field, the photo copied to PHOTOPATH",
     runIdCard, true},
};

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: ztreader [--encrypted] [--trace FILE] [--json] [-q] COMMAND ARGUMENTS\n");
    for (const Subcommand& sub : kSubcommands)
        std::fprintf(out, "  ztreader %s%s%s\n      %s\n", sub.name, *sub.arguments ? " " : "", sub.arguments,
                     sub.summary);
    std::fprintf(out,
                 "PORT is COMn, a serial device path (a ztsim terminal), USB or USBn; PARAM the baud rate\n"
                 "of a serial port (1200 to 115200; the library has no default), \"\" or nothing for USB.\n"
                 "SEAT 0 is the card seat, 1 to 5 the SAM seats. The options come before the command:\n"
                 "  --encrypted  switch the reader's transfer mode to the encrypted channel after opening it\n"
                 "  --trace FILE append every frame to FILE (secrets masked), as ZTREADER_TRACE does\n"
                 "  --json       one JSON object a command on standard output (info, apdu, mifare,\n"
                 "               sle4442, config, usb, idcard)\n"
                 "  --quiet, -q  nothing on standard output: the exit status tells\n"
                 "  --help, -h   this text;  --version  the project's version\n"
                 "exit status: 0 done, 1 the library answered an error, 2 bad arguments\n");
}

// Bad arguments get one line on standard error, then exit status 2.
int refused(const std::string& what) {
    std::fprintf(stderr, "ztreader: %s\n", what.c_str());
    return kExitUsage;
}

int refused(const Subcommand& sub, const std::string& what) {
    return refused(std::string(sub.name) + ": " + what);
}

bool isOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1])); }

int runSubcommand(const Subcommand& sub, const Options& options, Args args) {
    for (const char* arg : args)
        if (isOption(arg)) return refused(sub, std::string(arg) + ": options go before the command");
    if (options.json && !sub.reports) return refused(sub, "--json: only for the commands that report");
    try {
        return sub.run(options, args);
    } catch (const WrongCount&) {
        return refused(sub, *sub.arguments ? std::string("wants ") + sub.arguments : "takes no arguments");
    } catch (const BadArgument& bad) {
        return refused(sub, bad.message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    prepareConsole();
    Args args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    Options options;
    const std::string_view only = args.size() == 1 ? args[0] : "";
    if (only == "--version") {
        std::printf("ztreader %s\n", ZT_PROJECT_VERSION);
        return kExitOk;
    }
    if (only == "--help" || only == "-h") {
        printUsage(stdout);
        return kExitOk;
    }
    if (args.empty()) {
        printUsage(stderr);
        return kExitUsage;
    }
    // The options come before the command, in any order.
    for (; !args.empty() && isOption(args[0]); args = args.subspan(1)) {
        const std::string_view option = args[0];
        if (option == "--encrypted") {
            options.encrypted = true;
        } else if (option == "--json") {
            options.json = true;
        } else if (option == "--quiet" || option == "-q") {
            options.quiet = true;
        } else if (option == "--trace") {
            if (args.size() < 2) return refused("--trace: wants the FILE the frames go to");
            if (!setTraceFile(args[1])) return refused("--trace: the variable ZTREADER_TRACE could not be set");
            args = args.subspan(1);
        } else {
            return refused(std::string(option) + ": no such option (ztreader --help lists them)");
        }
    }
    if (args.empty()) return refused("no COMMAND after the options (ztreader --help lists them)");
    if (options.quiet) silenceStandardOutput();
    const std::string_view name = args[0];
    for (const Subcommand& sub : kSubcommands)
        if (name == sub.name) return runSubcommand(sub, options, args.subspan(1));
    return refused("unknown command '" + std::string(name) + "' (ztreader --help lists them)");
}
