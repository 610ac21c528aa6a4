// A fuzzed RP reader behind the card exports: the card operations and the
// legacy and compact ones over the RP frames.
#include <cstdint>
#include <string>

#include "harness/fuzzed_session.h"
#include "harness/legacy_operations.h"
#include "harness/seeds.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Lets the fuzzer's input supply both the operations to call and the device's replies to them.
// Each run builds a FuzzInput and a Session and goes through CardAndLegacyOperations; the seeds
// are inputs in the same form, one stream filled by an InputWriter and an AnswerWriter. Operation
// bytes are looked up by name in the list the run uses, since another list's byte would select a
// different operation.
uint8_t op(const char* name) { return OperationByte(CardAndLegacyOperations(), name); }

// A reset record: one byte, n skipped bytes, then the ATR's length and the ATR.
const Bytes kResetRecord = {0x00, 0x02, 0x11, 0x22, 0x0A, 0x3B, 0x68, 0x00, 0x00, 0x80, 0x66, 0x45, 0x46, 0x01, 0x38};
// A value block of block 5 holding 100.
const Bytes kValueBlock = {0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA};

// Within a seed the order of calls is the order of bytes: an operation byte, its arguments, then
// the answers it will read. A missing or early answer would shift everything after it.
std::vector<Seed> seeds() {
    return {
        {"reset", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) { in.Byte(op("reset")).Byte(0); a.Frame(kResetRecord); })},
        {"reset-ext-sam-usb",
         SessionSeed(kLineUsb, [](InputWriter& in, AnswerWriter& a) { in.Byte(op("reset ext")).Byte(1); a.Frame(kResetRecord); })},
        {"reset-hex-ext", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("reset hex ext")).Byte(0);
             a.Frame(kResetRecord);
         })},
        {"reset-hex-encrypted", SessionSeed(kLineEncrypted, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("reset hex")).Byte(0);
             a.Envelope(kResetRecord);
         })},
        {"apdu", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("apdu")).Byte(0).Byte(5).Put(Bytes{0x00, 0x84, 0x00, 0x00, 0x08});
             a.Frame(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
         })},
        {"apdu-ext-61xx", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("apdu ext")).Byte(0).Byte(5).Put(Bytes{0x00, 0xA4, 0x04, 0x00, 0x00});
             // One command, three answers: 6C 08 asks for the command again with length 8, 61 04
             // says 4 bytes are waiting to be fetched, and the last frame brings those 4 bytes and
             // the status 90 00.
             a.Frame(Bytes{0x6C, 0x08}).Frame(Bytes{0x61, 0x04}).Frame(Bytes{1, 2, 3, 4, 0x90, 0x00});
         })},
        {"apdu-hex", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("apdu hex")).Byte(0).Text("00 84 00 00 08");
             a.Frame(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
         })},
        {"apdu-hex-ext", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("apdu hex ext")).Byte(0).Text("00A4040000");
             a.Frame(Bytes{0x61, 0x02}).Frame(Bytes{0x6F, 0x00, 0x90, 0x00});
         })},
        {"type-a-activation", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("request")).Byte(0x52);
             a.Frame(Bytes{0x04, 0x00});
             in.Byte(op("anticoll"));
             a.Frame(Bytes{0xDE, 0xAD, 0xBE, 0xEF});
             in.Byte(op("select")).Byte(4).Put(Bytes{0xDE, 0xAD, 0xBE, 0xEF});
             // Bit 0x20 of the select answer marks a card that speaks ISO 14443-4, which is why
             // rats comes next; its answer starts with 05, a length that counts itself.
             a.Frame(Bytes{0x20});
             in.Byte(op("rats"));
             a.Frame(Bytes{0x05, 0x78, 0x80, 0x70, 0x02});
         })},
        {"open-card", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("open card")).Byte(0);
             a.Frame(Bytes{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
             in.Byte(op("open card ext")).Byte(0);
             // Three bytes come before the UID here, the third matching its length of 4; the plain
             // open above gets the bare UID.
             a.Frame(Bytes{0x08, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF});
             in.Byte(op("open card decimal")).Byte(0);
             a.Frame(Bytes{0xDE, 0xAD, 0xBE, 0xEF});
         })},
        {"type-b", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("request type b")).Byte(0).Byte(0).Byte(0);
             a.Frame(Bytes{0x50, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0x00, 0x81, 0x71});
             // The same four bytes that follow 0x50 in the answer above: attrib addresses the card
             // by the identifier it gave.
             in.Byte(op("attrib type b")).Put(Bytes{0x01, 0x02, 0x03, 0x04});
             a.Frame(Bytes{0x00});
         })},
        {"mifare-value", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("mifare auth hex")).Byte(0).Byte(1).Text("FFFFFFFFFFFF");
             a.Frame({});
             in.Byte(op("mifare read")).Byte(5);
             a.Frame(kValueBlock);
             in.Byte(op("mifare read value")).Byte(5);
             // The value is stored low byte first, 64 00 00 00 = 100, then inverted as 9B FF FF
             // FF, then plain again; the raw read above gets the same block.
             a.Frame(kValueBlock);
             in.Byte(op("mifare increment")).Byte(5).U32(1);
             a.Frame({}).Frame({});
         })},
        {"memory-4442", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("read 4442")).U16(0x20).U16(16);
             a.Frame(Bytes(16, 0x33));
             in.Byte(op("protection 4442")).U16(0).U16(32);
             // One protection bit for each of the 32 bytes asked for: 32 / 8 = 4 answer bytes.
             a.Frame(Bytes(4, 0xFF));
             in.Byte(op("password 4442"));
             a.Frame(Bytes{0xFF, 0xFF, 0xFF});
             in.Byte(op("error counter")).Byte(0);
             a.Frame(Bytes{0x03});
         })},
        {"memory-4428", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("read 4428")).U16(0x20).U16(8);
             a.Frame(Bytes(8, 0x44));
             in.Byte(op("protected data 4428")).U16(0x20).U16(4);
             a.Frame(Bytes(8, 0x01));
             in.Byte(op("password 4428"));
             a.Frame(Bytes{0xFF, 0xFF});
         })},
        {"memory-24cxx", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("read 24cxx")).Byte(2).U16(0x10).U16(32);
             a.Frame(Bytes(32, 0x55));
         })},
        {"card-error-status", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("reset")).Byte(0);
             a.Status(0xC002);
             in.Byte(op("mifare read")).Byte(4);
             a.Status(0x020A);
         })},
        {"legacy-and-compact", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("legacy sam reset")).Byte(1);
             a.Frame(kResetRecord);
             in.Byte(op("legacy sam apdu")).Byte(1).Byte(5).Put(Bytes{0x00, 0x84, 0x00, 0x00, 0x08});
             a.Frame(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
             // A T=1 block: 00 00, the length 05, the five command bytes and the XOR of all before
             // it, 05 ^ 84 ^ 08 = 89. The answer is plain data and status, with no block around
             // it.
             in.Byte(op("legacy cpu block")).Byte(9).Put(Bytes{0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08, 0x89});
             a.Frame(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
             in.Byte(op("compact open card")).Byte(0);
             a.Frame(Bytes{0xDE, 0xAD, 0xBE, 0xEF});
             in.Byte(op("compact apdu")).Byte(0).Byte(5).Put(Bytes{0x00, 0x84, 0x00, 0x00, 0x04});
             a.Frame(Bytes{1, 2, 3, 4, 0x90, 0x00});
         })},
        // Findings: answers longer than the caller's buffer were copied whole.
        {"finding-block-and-uids-past-their-bounds", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("mifare read")).Byte(4);
             a.Frame(Bytes(200, 0x77));
             in.Byte(op("open card")).Byte(0);
             a.Frame(Bytes(40, 0x11));
             in.Byte(op("open card ext")).Byte(0);
             // Three leading bytes and a UID one byte over ZT_UID_SIZE, the shortest answer that
             // passes the limit.
             a.Frame(Bytes(3 + ZT_UID_SIZE + 1, 0x22));
             in.Byte(op("anticoll"));
             a.Frame(Bytes(ZT_UID_SIZE + 1, 0x33));
         })},
        {"finding-protected-4428-data-past-twice-the-length", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("protected data 4428")).U16(0x20).U16(4);
             // Four bytes at two answer bytes each make 8, so 9 is the first length past the
             // limit.
             a.Frame(Bytes(9, 0x01));
         })},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

// The input is declared before the session, so it outlives the session built on it. Returning 0
// lets libFuzzer keep the input in its corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    zt::fuzz::Session session(input);
    session.Run(zt::fuzz::CardAndLegacyOperations());
    return 0;
}
