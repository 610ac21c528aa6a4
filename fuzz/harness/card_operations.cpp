/*
 * Turns fuzz input into calls of the card exports. An operation reads its arguments from the
 * session's input, calls an export on the session's handle and, where there is an output buffer,
 * lets Bounded compare the result with what was written; a mismatch aborts. Templates serve
 * exports that share a signature, and the table at the end ties the operations to the names seeds
 * look up. The order of the input reads is part of the seed format: changing it gives existing
 * seeds another meaning.
 */
#include "card_operations.h"

#include <cstdint>
#include <string>

#include "bounded.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Memory-card reads longer than this add nothing but time.
constexpr uint16_t kLongestMemoryRead = 1024;
constexpr std::size_t kLongestApdu = 300;

// The size must be the one documented for this very export, since the heap buffer is exactly that
// long and a larger one would hide an overrun.
template <auto Export>
void resetBytes(Session& s, std::size_t size, const char* what) {
    const uint8_t seat = s.input.Byte();
    Bounded<> out(size);
    out.CheckCount(Export(s.handle, seat, out.get()), what);
}

// The result is checked as a text length: an answer of 8 needs a zero byte at out[8], so the
// buffer must have room for at least 9.
template <auto Export>
void resetHex(Session& s, std::size_t size, const char* what) {
    const uint8_t seat = s.input.Byte();
    Bounded<char> out(size);
    out.CheckText(Export(s.handle, seat, out.get()), what);
}

template <auto Export>
void apdu(Session& s, const char* what) {
    const uint8_t seat = s.input.Byte();
    // The export is told the number of bytes actually taken, so its length argument always matches
    // the buffer behind the pointer.
    const Bytes command = s.input.Take(s.input.Byte() % kLongestApdu);
    Bounded<> out(ZT_RESPONSE_SIZE);
    out.CheckCount(Export(s.handle, seat, command.data(), static_cast<uint32_t>(command.size()), out.get()), what);
}

template <auto Export>
void apduHex(Session& s, const char* what) {
    const uint8_t seat = s.input.Byte();
    // Passed on as a C string, so a zero byte within the text ends the command early for the
    // export.
    const std::string command = s.input.Text();
    Bounded<char> out(ZT_RESPONSE_HEX_SIZE);
    out.CheckText(Export(s.handle, seat, command.c_str(), out.get()), what);
}

void openCard(Session& s) {
    Bounded<> uid(ZT_UID_SIZE);
    uid.CheckCount(ztOpenCard(s.handle, s.input.Byte(), uid.get()), "ztOpenCard");
}

// Only the UID buffer is checked; atqa and sak are there to give the export valid places to write.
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
    // The added 1 lets the full ZT_UID_SIZE occur as well as length 0.
    const Bytes uid = s.input.Take(s.input.Byte() % (ZT_UID_SIZE + 1));
    uint8_t sak = 0;
    ztSelect(s.handle, uid.data(), static_cast<uint32_t>(uid.size()), &sak);
}

void rats(Session& s) {
    Bounded<> ats(ZT_ATS_SIZE);
    ats.CheckCount(ztRats(s.handle, ats.get()), "ztRats");
}

void requestTypeB(Session& s) {
    // Read into locals first because C++ leaves the evaluation order of call arguments open, and a
    // seed's bytes must land in the same parameters with every compiler.
    const uint8_t p1 = s.input.Byte(), p2 = s.input.Byte(), p3 = s.input.Byte();
    Bounded<> answer(ZT_TYPEB_ANSWER_SIZE);
    // The result is not held to be a byte count here; only a failure that wrote into the buffer is
    // reported.
    answer.CheckFailureUntouched(ztRequestTypeB(s.handle, p1, p2, p3, answer.get()), "ztRequestTypeB");
}

void attribTypeB(Session& s) {
    Bytes pupi = s.input.Take(4);
    // Pads with zeros when the input gave fewer than four bytes, as the export receives no length
    // and would otherwise read past the end.
    pupi.resize(4);
    Bounded<> answer(ZT_TYPEB_ANSWER_SIZE);
    answer.CheckFailureUntouched(ztTypeBAttrib(s.handle, pupi.data(), answer.get()), "ztTypeBAttrib");
}

void mifareAuthHex(Session& s) {
    const uint8_t mode = s.input.Byte();
    const uint8_t sector = s.input.Byte();
    ztMifareAuthHex(s.handle, mode, sector, s.input.Text().c_str());
}

void mifareRead(Session& s) {
    Bounded<> block(ZT_MIFARE_BLOCK_SIZE);
    // One byte limits the block number to 0 to 255.
    block.CheckCount(ztMifareRead(s.handle, s.input.Byte(), block.get()), "ztMifareRead");
}

void mifareReadVal(Session& s) {
    int32_t value = 0;
    ztMifareReadVal(s.handle, s.input.Byte(), &value);
}

void mifareIncrement(Session& s) {
    const uint8_t block = s.input.Byte();
    // All 32 bits are used, so negative amounts reach the export too.
    ztMifareIncrement(s.handle, block, static_cast<int32_t>(s.input.U32()));
}

// room is the number of output bytes per byte requested: with room 2, a length of 4 gets an 8-byte
// buffer and an answered count up to 8 passes.
template <auto Export>
void memoryRead(Session& s, uint32_t room, const char* what) {
    const uint16_t address = s.input.U16();
    const uint16_t length = s.input.U16() % kLongestMemoryRead;
    Bounded<> out(room * length);
    out.CheckCount(Export(s.handle, address, length, out.get()), what);
}

// Answers the reader's result, a count only on RP readers.
template <auto Export>
void passwordRead(Session& s, std::size_t size, const char* what) {
    Bounded<> out(size);
    out.CheckFailureUntouched(Export(s.handle, out.get()), what);
}

void protection4442(Session& s) {
    const uint16_t address = s.input.U16();
    const uint16_t length = s.input.U16() % kLongestMemoryRead;
    // The buffer has a fixed size whatever address and length ask for, so a long request must not
    // make the export write more.
    Bounded<> out(ZT_PROTECTION_4442_SIZE);
    out.CheckCount(ztPRead4442(s.handle, address, length, out.get()), "ztPRead4442");
}

void read24Cxx(Session& s) {
    const uint8_t chip = s.input.Byte();
    const uint16_t address = s.input.U16();
    const uint16_t length = s.input.U16() % kLongestMemoryRead;
    // A length of 0 still yields a non-null pointer, but then 0 is the only count that passes.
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

// Seeds find operations by these texts, so renaming an entry means changing the seeds that use it.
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
    {"password 4442", [](Session& s) { passwordRead<ztReadPassword4442>(s, ZT_PASSWORD_4442_SIZE, "ztReadPassword4442"); }},
    {"read 4428", [](Session& s) { memoryRead<ztRead4428>(s, 1, "ztRead4428"); }},
    {"protected data 4428", [](Session& s) { memoryRead<ztPReadData4428>(s, 2, "ztPReadData4428"); }},
    {"password 4428", [](Session& s) { passwordRead<ztReadPassword4428>(s, ZT_PASSWORD_4428_SIZE, "ztReadPassword4428"); }},
    {"read 24cxx", read24Cxx},
    {"error counter", errorCounter},
};

}  // namespace

std::span<const Operation> CardOperations() { return kOperations; }

}  // namespace zt::fuzz
