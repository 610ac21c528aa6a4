// A fuzzed RP reader behind the device and peripheral exports: the device
// information block of the open, then the operations of DeviceOperations.
#include <cstdint>
#include <string>

#include "harness/device_operations.h"
#include "harness/fuzzed_session.h"
#include "harness/seeds.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Plays the device's side of each exchange from the input: a session opens, asks for the device
// information, then runs operations picked by input bytes, with the answers taken from the same
// stream. Seeds write operations and answers in that order, and bytesOf turns a text into answer
// bytes without a terminating zero. Seeds and runs both use DeviceOperations and must keep sharing
// one list.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

uint8_t op(const char* name) { return OperationByte(DeviceOperations(), name); }

// The device's magnetic-stripe record: three lengths, then areas of 79, 40
// and 107 bytes.
Bytes trackRecord() {
    // 3 + 79 + 40 + 107 = 229. The first area starts at 3 and the second at 3 + 79 = 82; the third
    // stays zero, with length 0. A text must fit its area or it would run into the next: here 35
    // of 79 and 24 of 40 characters.
    Bytes record(229, 0x00);
    const std::string track1 = "B6222000012345678^ZHANG/SAN^2512101", track2 = "6222000012345678=2512101";
    record[0] = static_cast<uint8_t>(track1.size());
    record[1] = static_cast<uint8_t>(track2.size());
    std::copy(track1.begin(), track1.end(), record.begin() + 3);
    std::copy(track2.begin(), track2.end(), record.begin() + 82);
    return record;
}

std::vector<Seed> seeds() {
    return {
        {"version", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("version"));
             a.Frame(bytesOf("ZT-RP V2.10 2024-05-01"));
         })},
        {"version-encrypted-usb", SessionSeed(kLineUsb | kLineEncrypted, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("version"));
             a.Envelope(bytesOf("ZT-RP V2.10"));
         })},
        {"serial-remark", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("serial"));
             a.Frame(bytesOf("ZT2024050100017"));
             in.Byte(op("remark"));
             a.Frame(bytesOf("ZTREADERRP counter 3"));
             in.Byte(op("compact version"));
             a.Frame(bytesOf("ZT-RP V2.10"));
             in.Byte(op("compact serial"));
             a.Frame(bytesOf("ZT2024050100017"));
         })},
        {"older-device-without-info", [] {
             InputWriter in;
             // Written without SessionSeed so that the first answer, the one to the open's
             // information request, is a status instead of the information block.
             in.Byte(0);
             AnswerWriter a{in};
             a.Status(0x1004);
             in.Byte(op("version"));
             a.Frame(bytesOf("ZT-RP V1.00"));
             return in.bytes;
         }()},
        {"config-in-chunks", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("read config")).U16(0).U16(600);
             // The 600 bytes come in two answers, 504 + 96; the differing fill shows where they
             // join.
             a.Frame(Bytes(504, 0x31)).Frame(Bytes(96, 0x32));
             in.Byte(op("write config")).U16(16).U16(8);
             a.Frame({});
         })},
        {"card-status", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("card status")).Byte(0);
             a.Frame(Bytes{0x01});
         })},
        {"pin-entry", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("pin input ext")).Byte(20).Byte(1).Byte(0);
             // This entry takes four answers, and the last holds the digit count 6 and the digits
             // as characters; the pin input answer below packs two digits a byte, padded with FF.
             a.Frame({}).Frame({}).Frame({}).Frame(Bytes{0x06, '1', '2', '3', '4', '5', '6'});
             in.Byte(op("pin input")).Byte(20).Byte(3).Byte(1);
             a.Frame(Bytes{0x88, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
         })},
        {"pin-poll", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("pin start")).Byte(20).Byte(3).Byte(0);
             a.Frame({});
             in.Byte(op("pin poll"));
             a.Status(0x1009, Bytes{0x02});
             in.Byte(op("pin poll"));
             a.Frame(Bytes{0x04, '1', '2', '3', '4'});
         })},
        {"mag-card", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("mag card")).Byte(20);
             a.Frame(trackRecord());
         })},
        {"keys-and-lcd", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("master key hex")).Byte(0).Text("0123456789ABCDEF");
             a.Frame({});
             in.Byte(op("transfer mode")).Byte(1);
             in.Byte(op("lcd text")).Byte(1).Byte(0).Text("PIN:");
             // An Envelope although the line flags are 0: the transfer mode operation before it,
             // which gets no answer of its own, has changed the mode.
             a.Envelope({});
         })},
        // Finding: device texts longer than the caller's buffer were copied whole.
        {"finding-texts-past-their-bounds", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("version"));
             // Each text here fills its buffer size exactly, which leaves no room for the
             // terminating zero: the shortest text that is too long.
             a.Frame(Bytes(ZT_VERSION_TEXT_SIZE, 'V'));
             in.Byte(op("serial"));
             a.Frame(Bytes(ZT_SERIAL_TEXT_SIZE, 'S'));
             in.Byte(op("remark"));
             a.Frame(Bytes(ZT_REMARK_TEXT_SIZE, 'R'));
         })},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    zt::fuzz::Session session(input);
    session.Run(zt::fuzz::DeviceOperations());
    return 0;
}
