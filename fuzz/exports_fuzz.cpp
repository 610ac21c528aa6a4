// Every export of the library, each name of the export list (aliases
// included) picked by the input, behind a fuzzed RP or DP reader. The first
// byte picks the reader (bit 0: a DP reader on USB, otherwise the RP
// session's line byte follows); then each operation is a 16-bit choice (see
// Session::RunExports), its arguments and the device's answers. The frame
// trace is on, into a file of the scratch directory (ZTREADER_TRACE), cut
// back to nothing whenever it has grown past a few megabytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "harness/export_operations.h"
#include "harness/fuzzed_session.h"
#include "harness/scratch.h"
#include "harness/seeds.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

constexpr uint8_t kRp = 0x00;
constexpr uint8_t kDp = 0x01;
// Zero arguments and empty answers enough for any one operation.
constexpr std::size_t kQuietTail = 48;
constexpr uint16_t kNullPointersChoice = 0x1000;

uint16_t op(const char* name) { return OperationChoice(ExportOperations(), name); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

template <class Body>
Bytes rpSeed(uint8_t line, Body body) {
    Bytes bytes{kRp};
    const Bytes session = SessionSeed(line, body);
    bytes.insert(bytes.end(), session.begin(), session.end());
    return bytes;
}

template <class Body>
Bytes dpSeed(Body body, const std::string& version = "ZT-DP V1.3") {
    Bytes bytes{kDp};
    const Bytes session = DpSessionSeed(body, version);
    bytes.insert(bytes.end(), session.begin(), session.end());
    return bytes;
}

// A value block of block 5 holding 100.
const Bytes kValueBlock = {0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA};
// The DP front-end's activation answer of a Mifare card.
const Bytes kMifareActivation = {0x01, 0x01, 0x00, 0x04, 0x08, 0x04, 0x11, 0x22, 0x33, 0x44};

constexpr std::uintmax_t kLongestTrace = 8u << 20;
constexpr unsigned kRunsBetweenTraceChecks = 4096;

const std::string& traceFile() {
    static const std::string path = ScratchFile("frames.trace");
    return path;
}

// The trace file is opened for appending: cutting it to nothing lets the
// library go on writing at its new end.
void keepTraceShort() {
    static unsigned runs = 0;
    if (++runs % kRunsBetweenTraceChecks != 0) return;
    std::error_code ignored;
    if (std::filesystem::file_size(traceFile(), ignored) > kLongestTrace)
        std::filesystem::resize_file(traceFile(), 0, ignored);
}

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    // Every name once on each generation, with zero arguments and empty
    // answers, and once with null pointers.
    for (const Operation& operation : ExportOperations()) {
        const std::string name = operation.name;
        all.push_back({"rp-" + name, rpSeed(0, [&](InputWriter& in, AnswerWriter&) {
                           in.U16(op(operation.name)).Put(Bytes(kQuietTail, 0));
                       })});
        all.push_back({"dp-" + name, dpSeed([&](InputWriter& in, DpAnswerWriter&) {
                           in.U16(op(operation.name)).Put(Bytes(kQuietTail, 0));
                       })});
        all.push_back({"rp-null-" + name, rpSeed(0, [&](InputWriter& in, AnswerWriter&) {
                           in.U16(op(operation.name) | kNullPointersChoice).Put(Bytes(kQuietTail, 0));
                       })});
    }
    all.push_back({"rp-value-block", rpSeed(0, [](InputWriter& in, AnswerWriter& a) {
                       in.U16(op("ztMifareReadVal")).U16(5);
                       a.Frame(kValueBlock);
                       in.U16(op("zt_mifare_increment")).U16(5).U32(7);
                       a.Frame(kValueBlock).Frame({}).Frame({});
                       in.U16(op("ztMifareRestore")).U16(5);
                       a.Frame({});
                       in.U16(op("ztMifareTransfer")).U16(6);
                       a.Frame({});
                   })});
    all.push_back({"rp-handles", rpSeed(kLineUsb, [](InputWriter& in, AnswerWriter&) {
                       in.U16(op("ztDevGetHardwareVer") | 5u << 13);
                       in.U16(op("ztDevGetHardwareVer") | 6u << 13);
                       in.U16(op("ztDevGetHardwareVer") | 7u << 13);
                       in.U16(op("ic_exit")).U16(op("ztDevOpen")).Byte(0);
                   })});
    // PIN entry asks for the version first: one beginning with "DP" has a PIN pad.
    const std::string pinPad = "DP-PINPAD V2.0";
    all.push_back({"dp-pin-pad", dpSeed(
                                     [&](InputWriter& in, DpAnswerWriter& a) {
                                         in.U16(op("ztPassGetInputExt")).Byte(10).Byte(1).Byte(0);
                                         a.Frame(bytesOf(pinPad)).Frame(bytesOf("1234\r"));
                                         in.U16(op("ztKeyPadDownLoadMasterKey")).Byte(0).Text("0123456789ABCDEF");
                                         a.Frame({}).Frame({});
                                     },
                                     pinPad)});
    all.push_back({"dp-pin-pad-falls-back", dpSeed(
                                                [&](InputWriter& in, DpAnswerWriter& a) {
                                                    in.U16(op("ztPassGetInputExt")).Byte(10).Byte(2).Byte(0);
                                                    a.Frame(bytesOf(pinPad)).Status(130).Frame(bytesOf("5678"));
                                                },
                                                pinPad)});
    all.push_back({"dp-value-block", dpSeed([](InputWriter& in, DpAnswerWriter& a) {
                       in.U16(op("ztOpenCard")).Byte(0);
                       a.Chip(kMifareActivation);
                       in.U16(op("ztMifareAuth")).Byte(0).Byte(1).Put(Bytes(6, 0xFF));
                       a.Chip(Bytes{0x00});
                       in.U16(op("ztMifareReadVal")).U16(5);
                       Bytes answer{0x00};
                       answer.insert(answer.end(), kValueBlock.begin(), kValueBlock.end());
                       a.Chip(answer);
                   })});
    // Answers whose check bytes hold while a field inside is wrong.
    all.push_back({"rp-envelope-not-whole-blocks", rpSeed(kLineEncrypted, [](InputWriter& in, AnswerWriter& a) {
                       in.U16(op("ztSmartCardReset")).Byte(0);
                       a.Frame(Bytes{1, 2, 3, 4, 5, 6, 7, 8}).Unsealed(Bytes(13, 0x3B));
                   })});
    all.push_back({"dp-tunnel-wrong-response-code", dpSeed([](InputWriter& in, DpAnswerWriter& a) {
                       in.U16(op("ztOpenCard")).Byte(0);
                       a.ChipForged(kMifareActivation, 0x4D, static_cast<uint8_t>(kMifareActivation.size() + 2));
                   })});
    all.push_back({"dp-tunnel-len-past-the-frame", dpSeed([](InputWriter& in, DpAnswerWriter& a) {
                       in.U16(op("ztOpenCard")).Byte(0);
                       a.ChipForged(kMifareActivation, 0x4B, 0xF0);
                   })});
    // An I/O error closes the transport; opening again reconnects.
    all.push_back({"rp-io-error-reconnect", rpSeed(0, [](InputWriter& in, AnswerWriter& a) {
                       in.U16(op("ztDevGetHardwareVer"));
                       a.IoError();
                       in.U16(op("ztDevOpen")).Byte(0);
                       WriteOpeningAnswers(in);
                       in.U16(op("ztDevGetHardwareVer"));
                       a.Frame(bytesOf("ZT-RP V2.1"));
                   })});
    all.push_back({"dp-io-error-reconnect", dpSeed([](InputWriter& in, DpAnswerWriter& a) {
                       in.U16(op("ztDevGetSerialNumber"));
                       a.IoError();
                       in.U16(op("ztDevOpen")).Byte(0);
                       a.Frame(bytesOf("ZT-DP V1.3"));
                       in.U16(op("ztDevGetSerialNumber"));
                       a.Frame(bytesOf("ZT0000000000001"));
                   })});
    return all;
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    // Read at the first open of a reader.
    setenv("ZTREADER_TRACE", zt::fuzz::traceFile().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    const bool dp = (input.Byte() & zt::fuzz::kDp) != 0;
    zt::fuzz::Session session(input, dp ? zt::fuzz::Generation::DP : zt::fuzz::Generation::RP);
    session.RunExports(zt::fuzz::ExportOperations());
    zt::fuzz::keepTraceShort();
    return 0;
}
