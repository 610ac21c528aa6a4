// ztreader: command-line access to the ztReader library through its public C
// interface, the way an application uses it.
//
//   ztreader codes                       every result code with its texts
//   ztreader des MODE KEYHEX DATAHEX     DES / triple DES (ztEntrdes_HEX)
//   ztreader hex2bin TEXT                hexadecimal text to bytes (HexToBin)
//   ztreader bin2hex HEX...              bytes to hexadecimal text (BinToHex)
//   ztreader [--encrypted] info|apdu|mifare|sle4442|config PORT PARAM ...
//                                        a reader (or ztsim) opened with ztDevOpen
//   ztreader usb                         the attached USB readers
//   ztreader idcard PHOTOPATH            an identity card through cardapi3
//   ztreader --version                   the library project's version
//   ztreader --help | -h                 the usage, on standard output
//
// Exit status: 0 done, 1 the library answered an error, 2 bad arguments.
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

// Turns a command line into one call of a subcommand handler and hands the handler's result back
// as the exit status. main takes the leading options off the argument list, looks the next word up
// in kSubcommands and passes the remaining arguments on. The handlers defined here check their
// arguments first, call the library without a reader, and treat a negative result as an error. The
// same table produces the usage text, so the commands offered and the commands accepted cannot
// differ.
struct Subcommand {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(const Options& options, Args args);
};

// Goes to standard error, so that standard output carries only results. The caller still has to
// return kExitLibraryError itself.
void reportLibraryError(const char* function, int32_t code) {
    std::fprintf(stderr, "ztreader: %s answered %d: %s\n", function, code,
                 codeText(code).c_str());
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

int runCodes(const Options&, Args args) {
    if (!args.empty()) return usage();
    std::printf("%6s  %5s  %-9s  %s\n", "code", "bytes", "english", "text (GBK shown as UTF-8)");
    for (int32_t code : codesToShow()) {
        const std::string chinese = errorText(code, 0);
        const std::string english = "\"" + errorText(code, 1) + "\"";
        // The byte count is taken from the untrimmed Chinese text, so it includes the trailing
        // spaces that the last column drops. The quotes around the English text make its own
        // trailing spaces visible.
        std::printf("%6d  %5zu  %-9s  %s\n", code, chinese.size(), english.c_str(),
                    gbkToUtf8(trimTrailingSpaces(chinese)).c_str());
    }
    return kExitOk;
}

int runDes(const Options&, Args args) {
    uint8_t mode = 0;
    // Only the form of the mode is checked here; whether the number is a mode it knows is left to
    // the library.
    if (args.size() != 3 || !parseByte(args[0], mode)) return usage();
    const char* keyHex = args[1];
    const char* dataHex = args[2];
    // Two characters for each one of the input, plus a terminator: 16 digits get 33 bytes. The
    // zero fill ends the text wherever the library stops writing.
    std::vector<char> output(std::strlen(dataHex) * 2 + 1, '\0');
    const int32_t result = ztEntrdes_HEX(mode, keyHex, dataHex, output.data());
    if (result < 0) {
        reportLibraryError("ztEntrdes_HEX", result);
        return kExitLibraryError;
    }
    std::printf("%s\n", output.data());
    return kExitOk;
}

int runHexToBin(const Options&, Args args) {
    if (args.size() != 1) return usage();
    const char* text = args[0];
    // HexToBin fills length / 2 bytes: the decoded ones, then zeros.
    std::vector<uint8_t> bytes(std::strlen(text) / 2 + 1, 0);
    const int32_t result = HexToBin(text, bytes.data(), 0);
    if (result < 0) {
        reportLibraryError("HexToBin", result);
        return kExitLibraryError;
    }
    // The result counts decoded bytes, while the printed length follows the text. "A1 B2 C3" has 8
    // characters, so 4 bytes are shown: the 3 decoded ones and a zero.
    const std::size_t written = std::strlen(text) / 2;
    printBytes(bytes.data(), written);
    std::printf("(%d decoded, %zu written)\n", result, written);
    return kExitOk;
}

int runBinToHex(const Options&, Args args) {
    std::vector<uint8_t> bytes;
    if (args.empty()) return usage();
    // All arguments are gathered in one vector and converted by a single library call; one
    // malformed argument ends the command before that call.
    for (const char* arg : args)
        if (!parseHexArgument(arg, bytes)) return usage();
    // Two digits for each byte and a terminator: 3 bytes need 7 characters.
    std::vector<char> text(bytes.size() * 2 + 1, '\0');
    const int32_t result = BinToHex(bytes.data(), text.data(), static_cast<uint32_t>(bytes.size()));
    if (result < 0) {
        reportLibraryError("BinToHex", result);
        return kExitLibraryError;
    }
    std::printf("%s\n", text.data());
    return kExitOk;
}

// The order here is the order in the usage text. A command without arguments needs "" and not a
// null pointer, because printUsage reads the first character of the field. A summary that runs
// over two lines brings its own six-space indent.
constexpr Subcommand kSubcommands[] = {
    {"codes", "", "every result code with its Chinese and English text", runCodes},
    {"des", "MODE KEYHEX DATAHEX", "DES (mode 0 decrypt, 1 encrypt) or triple DES (16, 17)", runDes},
    {"hex2bin", "TEXT", "bytes of a hexadecimal text (other characters skipped)", runHexToBin},
    {"bin2hex", "HEX...", "hexadecimal text of the bytes given as digit pairs", runBinToHex},
    {"info", "PORT [PARAM]", "hardware version, serial number, remark, card status", runInfo},
    {"apdu", "PORT PARAM SEAT APDUHEX...", "reset the contact card in SEAT, send each APDU, power down", runApdu},
    {"mifare", "PORT PARAM SECTOR KEYHEX [VALUE [INCREMENT]]",
     "open the card, authenticate with key A, read the sector's first block,\n"
     "      then init, increment and read a value block in the next one",
     runMifare},
    {"sle4442", "PORT PARAM PSCHEX ADDRESS DATAHEX",
     "error counter, read, present the PSC, write DATAHEX at ADDRESS, read back", runSle4442},
    {"config", "PORT PARAM OFFSET LENGTH", "read the reader's configuration area", runConfig},
    {"usb", "", "serial numbers of the attached USB readers", runUsb},
    {"idcard", "PHOTOPATH", "read the identity card through cardapi3: every field, the photo copied to PHOTOPATH",
     runIdCard},
};

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: ztreader [--encrypted] [--trace FILE] COMMAND ARGUMENTS\n");
    // The separating space is printed only when there are arguments, so that "codes" and "usb" get
    // no trailing blank.
    for (const Subcommand& sub : kSubcommands)
        std::fprintf(out, "  ztreader %s%s%s\n      %s\n", sub.name, *sub.arguments ? " " : "", sub.arguments,
                     sub.summary);
    std::fprintf(out,
                 "PORT is COMn, a serial device path (a ztsim terminal), USB or USBn; PARAM the baud rate\n"
                 "of a serial port, \"\" for USB. SEAT 0 is the card seat, 1 to 5 the SAM seats.\n"
                 "  --encrypted  switch the reader's transfer mode to the encrypted channel after opening it\n"
                 "  --trace FILE append every frame to FILE (secrets masked), as ZTREADER_TRACE does\n"
                 "  --help, -h   this text;  --version  the project's version\n"
                 "exit status: 0 done, 1 the library answered an error, 2 bad arguments\n");
}

}  // namespace

// Defined outside the unnamed namespace because it is the function declared in namespace ztreader,
// which other source files can call too. It returns the exit status, so a handler can reject its
// arguments with "return usage()".
int ztreader::usage() {
    printUsage(stderr);
    return kExitUsage;
}

int main(int argc, char** argv) {
    // Comes before any output, since on Windows it selects the code page in which the console
    // shows the text.
    prepareConsole();
    // With an argc of 0 the span is empty; without the test, -1 would become a huge size.
    Args args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    Options options;
    // --version, --help and -h count only as the sole argument. "--help info" passes through to
    // the command lookup and ends as an unknown command with status 2.
    const std::string_view only = args.size() == 1 ? args[0] : "";
    if (only == "--version") {
        std::printf("ztreader %s\n", ZT_PROJECT_VERSION);
        return kExitOk;
    }
    // Help that was asked for goes to standard output with status 0, unlike usage(), which writes
    // to standard error and returns kExitUsage.
    if (only == "--help" || only == "-h") {
        printUsage(stdout);
        return kExitOk;
    }
    // The options come before the command, in any order.
    while (!args.empty()) {
        const std::string_view option = args[0];
        if (option == "--encrypted") {
            options.encrypted = true;
            args = args.subspan(1);
        } else if (option == "--trace" && args.size() >= 2) {
            // The variable is set while the options are parsed, so it is in place before a handler
            // makes its first library call. A --trace without a file name misses this branch and
            // is then reported as an unknown command.
            if (!setTraceFile(args[1])) return usage();
            args = args.subspan(2);
        } else {
            break;
        }
    }
    // Reached with no arguments at all, or with options that no command follows.
    if (args.empty()) return usage();
    const std::string_view name = args[0];
    // Names must match exactly, with no abbreviations. The handler receives the arguments after
    // its own name, so args[0] there is the first real argument.
    for (const Subcommand& sub : kSubcommands)
        if (name == sub.name) return sub.run(options, args.subspan(1));
    std::fprintf(stderr, "ztreader: unknown command '%s'\n", args[0]);
    return usage();
}
