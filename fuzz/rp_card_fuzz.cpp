// A fuzzed RP reader behind the card exports: reset records, APDU answers
// (with 61xx/6Cxx chaining), UIDs, ATS, Type B answers, Mifare blocks and
// value blocks, and memory-card reads, each output in a buffer of exactly its
// documented size.
#include <cstdint>
#include <string>

#include "harness/bounded.h"
#include "harness/fuzzed_session.h"
#include "harness/seeds.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Memory-card reads longer than this add nothing but time.
constexpr uint16_t kLongestMemoryRead = 1024;
constexpr std::size_t kLongestApdu = 300;

template <auto Export>
void resetBytes(Session& s, std::size_t size, const char* what) {
    const uint8_t seat = s.input.Byte();
    Bounded<> out(size);
    out.CheckCount(Export(s.handle, seat, out.get()), what);
}

template <auto Export>
void resetHex(Session& s, std::size_t size, const char* what) {
    const uint8_t seat = s.input.Byte();
    Bounded<char> out(size);
    out.CheckText(Export(s.handle, seat, out.get()), what);
}

template <auto Export>
void apdu(Session& s, const char* what) {
    const uint8_t seat = s.input.Byte();
    const Bytes command = s.input.Take(s.input.Byte() % kLongestApdu);
    Bounded<> out(ZT_RESPONSE_SIZE);
    out.CheckCount(Export(s.handle, seat, command.data(), static_cast<uint32_t>(command.size()), out.get()), what);
}

template <auto Export>
void apduHex(Session& s, const char* what) {
    const uint8_t seat = s.input.Byte();
    const std::string command = s.input.Text();
    Bounded<char> out(ZT_RESPONSE_HEX_SIZE);
    out.CheckText(Export(s.handle, seat, command.c_str(), out.get()), what);
}

void openCard(Session& s) {
    Bounded<> uid(ZT_UID_SIZE);
    uid.CheckCount(ztOpenCard(s.handle, s.input.Byte(), uid.get()), "ztOpenCard");
}

void openCardExt(Session& s) {
    Bounded<> uid(ZT_UID_SIZE);
    uint16_t atqa = 0;
    uint8_t sak = 0;
    uid.CheckCount(ztOpenCard_EXT(s.handle, s.input.Byte(), uid.get(), &atqa, &sak), "ztOpenCard_EXT");
}

void openCardDecimal(Session& s) {
    uint64_t number = 0;
    ztOpenCardDecimal(s.handle, s.input.Byte(), &number);
}

void request(Session& s) {
    uint16_t cardType = 0;
    ztRequest(s.handle, s.input.Byte(), &cardType);
}

void anticoll(Session& s) {
    Bounded<> uid(ZT_UID_SIZE);
    uid.CheckCount(ztAnticoll(s.handle, uid.get()), "ztAnticoll");
}

void select(Session& s) {
    const Bytes uid = s.input.Take(s.input.Byte() % (ZT_UID_SIZE + 1));
    uint8_t sak = 0;
    ztSelect(s.handle, uid.data(), static_cast<uint32_t>(uid.size()), &sak);
}

void rats(Session& s) {
    Bounded<> ats(ZT_ATS_SIZE);
    ats.CheckCount(ztRats(s.handle, ats.get()), "ztRats");
}

void requestTypeB(Session& s) {
    const uint8_t p1 = s.input.Byte(), p2 = s.input.Byte(), p3 = s.input.Byte();
    Bounded<> answer(ZT_TYPEB_ANSWER_SIZE);
    answer.CheckCount(ztRequestTypeB(s.handle, p1, p2, p3, answer.get()), "ztRequestTypeB");
}

void attribTypeB(Session& s) {
    Bytes pupi = s.input.Take(4);
    pupi.resize(4);
    Bounded<> answer(ZT_TYPEB_ANSWER_SIZE);
    answer.CheckCount(ztTypeBAttrib(s.handle, pupi.data(), answer.get()), "ztTypeBAttrib");
}

void mifareAuthHex(Session& s) {
    const uint8_t mode = s.input.Byte();
    const uint8_t sector = s.input.Byte();
    ztMifareAuthHex(s.handle, mode, sector, s.input.Text().c_str());
}

void mifareRead(Session& s) {
    Bounded<> block(ZT_MIFARE_BLOCK_SIZE);
    block.CheckCount(ztMifareRead(s.handle, s.input.Byte(), block.get()), "ztMifareRead");
}

void mifareReadVal(Session& s) {
    int32_t value = 0;
    ztMifareReadVal(s.handle, s.input.Byte(), &value);
}

void mifareIncrement(Session& s) {
    const uint8_t block = s.input.Byte();
    ztMifareIncrement(s.handle, block, static_cast<int32_t>(s.input.U32()));
}

template <auto Export>
void memoryRead(Session& s, uint32_t room, const char* what) {
    const uint16_t address = s.input.U16();
    const uint16_t length = s.input.U16() % kLongestMemoryRead;
    Bounded<> out(room * length);
    out.CheckCount(Export(s.handle, address, length, out.get()), what);
}

template <auto Export>
void shapedRead(Session& s, std::size_t size, const char* what) {
    Bounded<> out(size);
    out.CheckCount(Export(s.handle, out.get()), what);
}

void protection4442(Session& s) {
    const uint16_t address = s.input.U16();
    const uint16_t length = s.input.U16() % kLongestMemoryRead;
    Bounded<> out(ZT_PROTECTION_4442_SIZE);
    out.CheckCount(ztPRead4442(s.handle, address, length, out.get()), "ztPRead4442");
}

void read24Cxx(Session& s) {
    const uint8_t chip = s.input.Byte();
    const uint16_t address = s.input.U16();
    const uint16_t length = s.input.U16() % kLongestMemoryRead;
    Bounded<> out(length);
    out.CheckCount(ztRead24CXX(s.handle, chip, address, length, out.get()), "ztRead24CXX");
}

void errorCounter(Session& s) {
    int32_t counter = 0;
    if (s.input.Byte() & 1)
        ztGetErrorCounter4428(s.handle, &counter);
    else
        ztGetErrorCounter4442(s.handle, &counter);
}

constexpr Operation kOperations[] = {
    {"reset", [](Session& s) { resetBytes<ztSmartCardReset>(s, ZT_ATR_SIZE, "ztSmartCardReset"); }},
    {"reset ext",
     [](Session& s) { resetBytes<ztSmartCardReset_EXT>(s, ZT_RESET_RECORD_SIZE, "ztSmartCardReset_EXT"); }},
    {"reset hex", [](Session& s) { resetHex<ztSmartCardReset_HEX>(s, ZT_ATR_HEX_SIZE, "ztSmartCardReset_HEX"); }},
    {"reset hex ext",
     [](Session& s) {
         resetHex<ztSmartCardReset_HEXEXT>(s, ZT_RESET_RECORD_HEX_SIZE, "ztSmartCardReset_HEXEXT");
     }},
    {"apdu", [](Session& s) { apdu<ztSmartCardCommand>(s, "ztSmartCardCommand"); }},
    {"apdu ext", [](Session& s) { apdu<ztSmartCardCommand_EXT>(s, "ztSmartCardCommand_EXT"); }},
    {"apdu hex", [](Session& s) { apduHex<ztSmartCardCommand_HEX>(s, "ztSmartCardCommand_HEX"); }},
    {"apdu hex ext", [](Session& s) { apduHex<ztSmartCardCommand_HEXEXT>(s, "ztSmartCardCommand_HEXEXT"); }},
    {"open card", openCard},
    {"open card ext", openCardExt},
    {"open card decimal", openCardDecimal},
    {"request", request},
    {"anticoll", anticoll},
    {"select", select},
    {"rats", rats},
    {"request type b", requestTypeB},
    {"attrib type b", attribTypeB},
    {"mifare auth hex", mifareAuthHex},
    {"mifare read", mifareRead},
    {"mifare read value", mifareReadVal},
    {"mifare increment", mifareIncrement},
    {"read 4442", [](Session& s) { memoryRead<ztRead4442>(s, 1, "ztRead4442"); }},
    {"protection 4442", protection4442},
    {"password 4442", [](Session& s) { shapedRead<ztReadPassword4442>(s, ZT_PASSWORD_4442_SIZE, "ztReadPassword4442"); }},
    {"read 4428", [](Session& s) { memoryRead<ztRead4428>(s, 1, "ztRead4428"); }},
    {"protected data 4428", [](Session& s) { memoryRead<ztPReadData4428>(s, 2, "ztPReadData4428"); }},
    {"password 4428", [](Session& s) { shapedRead<ztReadPassword4428>(s, ZT_PASSWORD_4428_SIZE, "ztReadPassword4428"); }},
    {"read 24cxx", read24Cxx},
    {"error counter", errorCounter},
};

uint8_t op(const char* name) { return OperationByte(kOperations, name); }

// A reset record: one byte, n skipped bytes, then the ATR's length and the ATR.
const Bytes kResetRecord = {0x00, 0x02, 0x11, 0x22, 0x0A, 0x3B, 0x68, 0x00, 0x00, 0x80, 0x66, 0x45, 0x46, 0x01, 0x38};
// A value block of block 5 holding 100.
const Bytes kValueBlock = {0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA};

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
             a.Frame(Bytes{0x20});
             in.Byte(op("rats"));
             a.Frame(Bytes{0x05, 0x78, 0x80, 0x70, 0x02});
         })},
        {"open-card", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("open card")).Byte(0);
             a.Frame(Bytes{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
             in.Byte(op("open card ext")).Byte(0);
             a.Frame(Bytes{0x08, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF});
             in.Byte(op("open card decimal")).Byte(0);
             a.Frame(Bytes{0xDE, 0xAD, 0xBE, 0xEF});
         })},
        {"type-b", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("request type b")).Byte(0).Byte(0).Byte(0);
             a.Frame(Bytes{0x50, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0x00, 0x81, 0x71});
             in.Byte(op("attrib type b")).Put(Bytes{0x01, 0x02, 0x03, 0x04});
             a.Frame(Bytes{0x00});
         })},
        {"mifare-value", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("mifare auth hex")).Byte(0).Byte(1).Text("FFFFFFFFFFFF");
             a.Frame({});
             in.Byte(op("mifare read")).Byte(5);
             a.Frame(kValueBlock);
             in.Byte(op("mifare read value")).Byte(5);
             a.Frame(kValueBlock);
             in.Byte(op("mifare increment")).Byte(5).U32(1);
             a.Frame({}).Frame({});
         })},
        {"memory-4442", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("read 4442")).U16(0x20).U16(16);
             a.Frame(Bytes(16, 0x33));
             in.Byte(op("protection 4442")).U16(0).U16(32);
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
        // Findings: answers longer than the caller's buffer were copied whole.
        {"finding-block-and-uids-past-their-bounds", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("mifare read")).Byte(4);
             a.Frame(Bytes(200, 0x77));
             in.Byte(op("open card")).Byte(0);
             a.Frame(Bytes(40, 0x11));
             in.Byte(op("open card ext")).Byte(0);
             a.Frame(Bytes(3 + ZT_UID_SIZE + 1, 0x22));
             in.Byte(op("anticoll"));
             a.Frame(Bytes(ZT_UID_SIZE + 1, 0x33));
         })},
        {"finding-protected-4428-data-past-twice-the-length", SessionSeed(0, [](InputWriter& in, AnswerWriter& a) {
             in.Byte(op("protected data 4428")).U16(0x20).U16(4);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    zt::fuzz::Session session(input);
    session.Run(zt::fuzz::kOperations);
    return 0;
}
