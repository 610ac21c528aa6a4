// A fuzzed DP reader behind the exports, in DP frames over USB packets: the
// version probe of the open, then the device, card, legacy and compact
// operations (the contact cards' blocks, the memory cards, the contactless
// front-end's tunnel answers).
#include <cstdint>
#include <vector>

#include "harness/fuzzed_session.h"
#include "harness/legacy_operations.h"
#include "harness/seeds.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Looks the name up in the same table that LLVMFuzzerTestOneInput gives to Session::Run, so the
// byte written into a seed picks the operation meant.
uint8_t op(const char* name) { return OperationByte(AllOperations(), name); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The front-end's activation answer: one target found, target 1, then the
// record ATQA, SAK, UID length, UID.
const Bytes kMifareActivation = {0x01, 0x01, 0x00, 0x04, 0x08, 0x04, 0x11, 0x22, 0x33, 0x44};
// ATQA 03 44, SAK 20, a 7-byte UID, an ATS of 5 bytes.
const Bytes kCpuActivation = {0x01, 0x01, 0x03, 0x44, 0x20, 0x07, 1, 2, 3, 4, 5, 6, 7, 0x05, 0x78, 0x80, 0x70, 0x02};
// A zero byte ahead of the 16 block bytes, which form a value block: 100 as 64 00 00 00, its
// complement 9B FF FF FF, 100 again, then block number 4 and its complement FB, twice.
const Bytes kBlock = {0x00, 0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x04, 0xFB, 0x04, 0xFB};

// Input bytes and device answers are written in the order the session consumes them, so an answer
// left out or added shifts everything behind it.
std::vector<Seed> seeds() {
    return {
        {"version-serial", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             in.Byte(op("version"));
             a.Frame(bytesOf("ZT-DP V1.3"));
             in.Byte(op("serial"));
             a.Frame(bytesOf("ZT0000000000001"));
         })},
        {"contact-apdu", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             in.Byte(op("reset")).Byte(0);
             a.Frame(Bytes{0x3B, 0x02, 0x14, 0x50});
             in.Byte(op("apdu")).Byte(0).Byte(7).Put(Bytes{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00});
             // A T=1 block: address 00, control 00, length 2, status 90 00, then the XOR of all
             // bytes before it, 02 ^ 90 = 92. A changed byte needs a new check byte.
             a.Frame(Bytes{0x00, 0x00, 0x02, 0x90, 0x00, 0x92});
             in.Byte(op("apdu hex ext")).Byte(0).Text("0084000008");
             // Control byte 40 carries sequence number 1, after the 0 of the previous answer.
             // Status 61 08 announces eight more bytes, so a second frame, numbered 0 again,
             // stands ready for the follow-up exchange.
             a.Frame(Bytes{0x00, 0x40, 0x02, 0x61, 0x08, 0x2B}).Frame(Bytes{0x00, 0x00, 0x02, 0x90, 0x00, 0x92});
         })},
        {"contactless-activation", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             in.Byte(op("open card")).Byte(0);
             a.Chip(kMifareActivation);
             // Mode 1 switches the field off first.
             in.Byte(op("open card ext")).Byte(1);
             a.Chip({}).Chip(kCpuActivation);
             // The ATS comes from the stored activation.
             in.Byte(op("rats"));
         })},
        {"contactless-cpu-seat", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             in.Byte(op("reset")).Byte(1);
             // Resetting seat 1 takes three chip answers, two empty ones before the activation;
             // the APDU after it relies on the card activated here.
             a.Chip({}).Chip({}).Chip(kCpuActivation);
             in.Byte(op("apdu")).Byte(1).Byte(5).Put(Bytes{0x00, 0x84, 0x00, 0x00, 0x04});
             a.Chip(Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x90, 0x00});
         })},
        {"mifare", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             in.Byte(op("open card")).Byte(0);
             a.Chip(kMifareActivation);
             // Sector 1 covers blocks 4 to 7, so this authentication has to come before the two
             // reads of block 4.
             in.Byte(op("mifare auth hex")).Byte(0).Byte(1).Text("FFFFFFFFFFFF");
             a.Chip(Bytes{0x00});
             in.Byte(op("mifare read")).Byte(4);
             a.Chip(kBlock);
             in.Byte(op("mifare read value")).Byte(4);
             a.Chip(kBlock);
         })},
        {"memory-cards", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             in.Byte(op("read 4442")).U16(0x20).U16(4);
             a.Frame(Bytes{0x11, 0x22, 0x33, 0x44});
             // An even byte picks the 4442 counter, an odd one the 4428.
             in.Byte(op("error counter")).Byte(0);
             a.Frame(Bytes{0x07});
             in.Byte(op("read 24cxx")).Byte(2).U16(0).U16(8);
             a.Frame(Bytes(8, 0x55));
         })},
        {"legacy-blocks-and-texts", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             // Nine bytes of a whole T=1 block, check byte included: 05 ^ 84 ^ 08 = 89. The
             // answer's length 0A counts eight data bytes and the two status bytes.
             in.Byte(op("legacy cpu block")).Byte(9).Put(Bytes{0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89});
             a.Frame(Bytes{0x00, 0x00, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00, 0x92});
             in.Byte(op("legacy version"));
             a.Frame(bytesOf("ZT-DP V1.3"));
             in.Byte(op("compact open card")).Byte(0);
             a.Chip(kMifareActivation);
         })},
        {"device-status", DpSessionSeed([](InputWriter& in, DpAnswerWriter& a) {
             in.Byte(op("card status")).Byte(0);
             a.Status(0x89);
             in.Byte(op("pin input")).Byte(10).Byte(3).Byte(0);
             a.Status(0x05, Bytes{0x01});
         })},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

// The one input supplies both the operations and the reader's answers. The return value carries no
// verdict: a failed check in an operation aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    zt::fuzz::Session session(input, zt::fuzz::Generation::DP);
    session.Run(zt::fuzz::AllOperations());
    return 0;
}
