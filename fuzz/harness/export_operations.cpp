/*
 * Turns fuzz input into calls of the library's exports and checks what comes back. An operation
 * draws numbers, lengths and blocks from the session input, sizes its output by a fixed constant
 * or by the length the export is told, calls the export F and hands the result to Trace or to a
 * check. Many operations only forward to a shared shape that holds this sequence, so a change to
 * one shape reaches every function that uses it. They share one session: its handle, its input,
 * the name for reports and the null-pointer choice that P applies.
 */
#include "export_operations.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "bounded.h"
#include "common/result_codes.h"
#include "export_arguments.h"
#include "scratch.h"
#include "ztReader.h"

// One operation for each function of the library: ops::<function>, a
// template over the export it calls, so that an alias runs its target's
// operation through its own name. The table below is made from the export
// list at build time (export_names.h): a name whose function has no
// operation here does not compile.
namespace zt::fuzz::ops {
namespace {

using namespace args;

// Legacy reads longer than this only take time.
constexpr std::size_t kLongestBlock = 300;

// The export's name for the checks (the table sets it before each call).
const char* what(Session& s) { return s.current; }

// Every pointer an operation hands over, or null for all of them when the
// choice asks for null pointers: the export must answer a negative code, or
// succeed without touching what it did not get.
template <class T>
T* P(Session& s, T* pointer) {
    // Only pointers change: lengths and numbers go through as drawn, so an export may see a length
    // of 20 beside a null block. The buffer behind the pointer still exists, which lets the checks
    // after the call look at it in both cases.
    return s.nullPointers ? nullptr : pointer;
}

// A text written on success; without the output only a failure holds.
template <class Out>
void checkText(Session& s, const Out& out, int64_t result, bool answersLength = true) {
    // The export got the real buffer here, so its text can be judged. The return keeps the rule
    // for null outputs below from being applied as well.
    if (!s.nullPointers) return out.CheckText(result, what(s), answersLength);
    Trace(what(s), result);
    // Zero counts as success too, so an export that was given no buffer has to answer a code below
    // zero.
    Expect(result < 0, what(s), "a null output answered success");
}

// Unlike checkText this needs no branch for null pointers: an export that never got the buffer's
// address has to leave it untouched anyway.
template <class Out>
void failureUntouched(Session& s, const Out& out, int64_t result) {
    out.CheckFailureUntouched(result, what(s));
}

// Arguments past a documented limit are refused.
void refusedPastLimit(Session& s, bool pastLimit, int64_t result) {
    // The rule works in one direction only. A call within its limits may still fail for other
    // reasons, so a negative result is not held against it here.
    if (pastLimit) Expect(result < 0, what(s), "an argument past its limit was accepted");
}

// The memory cards take addresses and lengths up to 0xFFFF.
constexpr uint32_t kLargestCardAddress = 0xFFFF;
// The most data bytes rdwpb_4428 reads: twice as many fit its 16-bit count.
constexpr int16_t kLongestProtectedRead = 16383;
// Block numbers are drawn as a 16-bit word modulo 300, so 256 to 299 lie past this limit. A word
// of 856 gives block 256, which mifareBlockRead expects to be refused, while 855 gives 255, which
// may succeed.
constexpr uint32_t kLargestMifareBlock = 255;

// ---- shapes shared by many functions

template <auto F>
void handleOnly(Session& s) {
    // F is a template argument, so each export keeps its own declared parameter and result types.
    // One shape can therefore serve exports with 16-bit and 32-bit results, and drawn values
    // convert to the widths the export declares.
    Trace(what(s), F(s.handle));
}
template <auto F>
void handleByte(Session& s) {
    const uint8_t a = U8(s);
    Trace(what(s), F(s.handle, a));
}
template <auto F>
void handleWord(Session& s) {
    const uint32_t a = U32(s);
    Trace(what(s), F(s.handle, a));
}
template <auto F>
void handleThreeBytes(Session& s) {
    // The reads are separate declarators because these run from left to right, while the arguments
    // of one call have no fixed order. Moved into the call, the same input could give a, b and c
    // different bytes under another compiler.
    const uint8_t a = U8(s), b = U8(s), c = U8(s);
    Trace(what(s), F(s.handle, a, b, c));
}
template <auto F>
void handleTwoBytes(Session& s) {
    const uint8_t a = U8(s), b = U8(s);
    Trace(what(s), F(s.handle, a, b));
}
// A zero-terminated device text of `Size`; `answersLength` when the result is its length.
template <auto F, std::size_t Size, bool answersLength = true>
void deviceText(Session& s) {
    Bounded<char> out(Size);
    checkText(s, out, F(s.handle, P(s, out.get())), answersLength);
}
// A reset, a UID or an ATS of at most `Size` bytes, answering the count.
template <auto F, std::size_t Size>
void seatBytes(Session& s) {
    const uint8_t seat = U8(s);
    Bounded<> out(Size);
    // This shape fits exports whose result is the byte count. Where the result is not taken as a
    // count, as in cpu_reset below, failureUntouched stands in place of CheckCount.
    out.CheckCount(F(s.handle, seat, P(s, out.get())), what(s));
}
template <auto F, std::size_t Size>
void seatText(Session& s) {
    const uint8_t seat = U8(s);
    Bounded<char> out(Size);
    checkText(s, out, F(s.handle, seat, P(s, out.get())));
}
template <auto F>
void apdu(Session& s) {
    const uint8_t seat = U8(s);
    // The remainder gives 0 to 299 bytes, so the empty command occurs, and so do commands longer
    // than the 261 bytes of the longest short APDU. The block has exactly that size, and
    // command.size() states the same number to the export.
    Block command(s, U16(s) % kLongestBlock);
    Bounded<> out(ZT_RESPONSE_SIZE);
    out.CheckCount(F(s.handle, seat, P(s, command.get()), static_cast<uint32_t>(command.size()), P(s, out.get())), what(s));
}
template <auto F>
void apduText(Session& s) {
    const uint8_t seat = U8(s);
    // Odd lengths and characters that are not hex digits reach the export this way. It is told no
    // length, so it has to stop at the zero byte, behind which the block may end.
    const Text command(s);
    Bounded<char> out(ZT_RESPONSE_HEX_SIZE);
    checkText(s, out, F(s.handle, seat, P(s, command.get()), P(s, out.get())));
}
// A memory read of `length` x `Times` bytes at most, answering its count.
// `card`: a memory card's, whose addresses and lengths end at 0xFFFF.
template <auto F, std::size_t Times = 1, bool card = true>
void memoryRead(Session& s) {
    // Words of 0x8007 and 0x8008 give 0xFFFF and 0x10000: the first is the largest value a memory
    // card takes, the second must be refused. A word below 0x8000 keeps its low 11 bits, so 0x0805
    // gives 5.
    const uint32_t address = Length(s), length = Length(s);
    // The buffer follows the length even past the limit. An export that wrongly accepts 0x10000
    // still has room for the bytes, so it is the limit check that reports it.
    Bounded<> out(Room(length, Times));
    const int32_t result = F(s.handle, address, length, P(s, out.get()));
    out.CheckCount(result, what(s));
    // Address and length are held to the limit one by one. A pair such as address 0xFFFF and
    // length 100, whose end lies past the limit, may be answered either way here.
    refusedPastLimit(s, card && (address > kLargestCardAddress || length > kLargestCardAddress), result);
}
template <auto F, bool card = true>
void memoryWrite(Session& s) {
    const uint32_t address = Length(s), length = Length(s);
    // The export only reads this block, so nothing is compared afterwards. The block ends where
    // the stated length ends, and a longer read leaves it.
    Block data(s, length);
    const int32_t result = F(s.handle, address, length, P(s, data.get()));
    Trace(what(s), result);
    refusedPastLimit(s, card && (address > kLargestCardAddress || length > kLargestCardAddress), result);
}
template <auto F, std::size_t Size>
void passwordIn(Session& s) {
    // The export is told no length, so Size has to be the number of bytes it reads: 3 for the 4442
    // passwords and 2 for the 4428 ones. A larger Size would hide a read past the password.
    Block password(s, Size);
    Trace(what(s), F(s.handle, P(s, password.get())));
}
template <auto F, std::size_t Size>
void passwordOut(Session& s) {
    Bounded<> out(Size);
    failureUntouched(s, out, F(s.handle, P(s, out.get())));
}
template <auto F, class Value>
void valueOut(Session& s) {
    // Value has to be the very type the export's pointer names, int32_t for the 4442 and 4428
    // counters and int16_t for get_status and rsct_4428; another type does not compile.
    Value value{};
    Trace(what(s), F(s.handle, P(s, &value)));
}
template <auto F>
void blockValue(Session& s) {
    const uint32_t block = U16(s) % 300;
    // The value covers the whole signed range, so increments and decrements by negative amounts
    // occur, as do initial values at both ends.
    const int32_t value = I32(s);
    Trace(what(s), F(s.handle, block, value));
}
template <auto F>
void mifareBlockRead(Session& s) {
    const uint32_t block = U16(s) % 300;
    Bounded<> out(ZT_MIFARE_BLOCK_SIZE);
    const int32_t result = F(s.handle, block, P(s, out.get()));
    out.CheckCount(result, what(s));
    refusedPastLimit(s, block > kLargestMifareBlock, result);
}
template <auto F>
void mifareBlockWrite(Session& s) {
    const uint32_t block = U16(s) % 300;
    Block data(s, ZT_MIFARE_BLOCK_SIZE);
    Trace(what(s), F(s.handle, block, P(s, data.get())));
}
template <auto F>
void mifareKey(Session& s) {
    const uint8_t mode = U8(s);
    const uint32_t sector = U8(s);
    // A Mifare key is six bytes and the export is told no key length. The block is no longer than
    // that, so reading a seventh byte leaves it.
    Block key(s, 6);
    Trace(what(s), F(s.handle, mode, sector, P(s, key.get())));
}
template <auto F>
void mifareKeyText(Session& s) {
    const uint8_t mode = U8(s);
    const uint32_t sector = U8(s);
    const Text key(s);
    Trace(what(s), F(s.handle, mode, sector, P(s, key.get())));
}

// ---- legacy shapes: 16-bit results, signed lengths

template <auto F>
void legacyRead(Session& s) {
    // A word of 0x4003 has 1 in its top two bits and gives length -1 - 3 = -4. The export gets the
    // -4 as it is, while Room makes the buffer empty; cast straight to a size, -4 would ask for an
    // enormous block.
    const int16_t offset = I16(s), length = LegacyLength(s);
    Bounded<> out(Room(length));
    const int16_t result = F(s.handle, offset, length, P(s, out.get()));
    out.CheckCount(result, what(s));
    // Only a negative length must be refused. The offset may be negative too, but either answer to
    // it passes here.
    refusedPastLimit(s, length < 0, result);
}
template <auto F>
void legacyWrite(Session& s) {
    const int16_t offset = I16(s), length = LegacyLength(s);
    Block data(s, Room(length));
    const int16_t result = F(s.handle, offset, length, P(s, data.get()));
    Trace(what(s), result);
    refusedPastLimit(s, length < 0, result);
}
template <auto F, std::size_t Size>
void legacyPasswordIn(Session& s) {
    Block password(s, Size);
    Trace(what(s), F(s.handle, I16(s), P(s, password.get())));
}
// A length output must not claim more than its buffer holds.
inline void checkLength(Session& s, int64_t result, int64_t length, std::size_t size) {
    // After a failure the length has no meaning and is not looked at. After a success it must lie
    // between 0 and the size of the buffer, both ends included.
    if (result >= 0)
        Expect(length >= 0 && static_cast<uint64_t>(length) <= size, what(s), "the length does not fit the output");
}
template <auto F>
void legacyBlock(Session& s) {
    // Values from 0 to 299 fit 16 bits, so unlike legacyRead this shape passes no negative length.
    // The output keeps its fixed size however short the block is.
    const int16_t length = static_cast<int16_t>(U16(s) % kLongestBlock);
    Block block(s, Room(length));
    Bounded<> out(ZT_LEGACY_BLOCK_SIZE);
    failureUntouched(s, out, F(s.handle, length, P(s, block.get()), P(s, out.get())));
}
// A block to a SAM seat, its answer of at most `outSize` bytes with its length.
template <auto F>
void legacySeatBlock(Session& s, std::size_t outSize) {
    const uint8_t sam = U8(s);
    const int16_t length = static_cast<int16_t>(U16(s) % kLongestBlock);
    Block block(s, Room(length));
    // No answer has length -1, so checkLength catches an export that succeeds without setting the
    // length. A start value of 0 would pass for an empty answer.
    int16_t responseLength = -1;
    // The size is a parameter because the users of this shape differ: sam_protocol_ext allows
    // ZT_LEGACY_BLOCK_SIZE bytes and sam_slt_protocol allows ZT_RESPONSE_SIZE.
    Bounded<> out(outSize);
    const int16_t result = F(s.handle, sam, length, P(s, block.get()), P(s, &responseLength), P(s, out.get()));
    failureUntouched(s, out, result);
    checkLength(s, result, responseLength, out.size());
}
template <auto F>
void legacyText(Session& s, std::size_t size) {
    Bounded<char> out(size);
    // The 16-bit argument is any number, yet the buffer stays at `size` characters. An export that
    // wrote 30000 characters because the argument said so would run past it.
    checkText(s, out, F(s.handle, I16(s), P(s, out.get())), false);
}

// ---- conversions: outputs sized by the caller's lengths

// Characters a caller's length covers: up to the zero byte, all of them for 0.
std::size_t charactersOf(const Text& text, std::size_t length) {
    // For a text of four characters, length 0 gives 4, length 3 gives 3 and length 10 gives 4
    // again, since the zero byte ends the text before the length does.
    return length == 0 ? text.length() : std::min<std::size_t>(length, text.length());
}

template <auto F, std::size_t Size>
void numberToBytes(Session& s, auto value) {
    // Size has to be the width of the number. The comparison below copies Size bytes out of value,
    // so a larger Size would read past it.
    Bounded<> out(Size);
    const int16_t result = F(value, P(s, out.get()));
    Trace(what(s), result);
    if (result < 0) return;
    uint8_t expected[Size];
    std::memcpy(expected, &value, Size);  // little-endian host
    // The number 0x01020304 must come out as 04 03 02 01. Comparing bytes also works for a float
    // that is not a number, which would be unequal to itself under ==.
    Expect(std::memcmp(out.get(), expected, Size) == 0, what(s), "the bytes are not the number's, lowest first");
}
// The number a function writes, as its own declaration names it: uchar_long
// is uchar_float under a second name, declared with the integer type of the
// same size, so a call through its declaration is one through another
// function type by design (the sanitizer's function check is off for it).
template <class R, class A, class B>
B numberPointerOf(R (*)(A, B));
template <auto F, std::size_t Size>
__attribute__((no_sanitize("function"))) void bytesToNumber(Session& s) {
    Block bytes(s, Size);
    // The call to numberPointerOf is never run; decltype only takes the type of the export's
    // second parameter from it. For an export that writes through a float pointer, value becomes a
    // float, and Size must then be 4.
    std::remove_pointer_t<decltype(numberPointerOf(F))> value{};
    const int16_t result = F(P(s, bytes.get()), P(s, &value));
    Trace(what(s), result);
    if (result < 0) return;
    Expect(std::memcmp(&value, bytes.get(), Size) == 0, what(s), "the number is not the bytes, lowest first");
}
template <auto F>
void checkCharacter(Session& s) {
    // The remainder keeps the sign, so -5 stays -5 and reaches the export with an empty block. Of
    // the large lengths 16384 becomes 0 and 32767 becomes 2047, which keeps the block small.
    const int16_t length = static_cast<int16_t>(LegacyLength(s) % 2048);
    Block data(s, Room(length));
    Trace(what(s), F(length, P(s, data.get())));
}
template <auto F>
void desBytes(Session& s) {
    // Key lengths run from 0 to 32, so the 8, 16 and 24 bytes of DES and triple DES occur among
    // lengths that fit neither.
    const int16_t keyLength = static_cast<int16_t>(U8(s) % 33);
    Block key(s, Room(keyLength));
    const uint32_t length = U16(s) % 1100;
    Block data(s, length);
    // The output is exactly as long as the data, which need not be a multiple of the 8-byte DES
    // block. An export that padded 13 bytes to 16 would write past the end.
    Bounded<> out(length);
    failureUntouched(s, out, F(P(s, key.get()), keyLength, P(s, data.get()), length, P(s, out.get())));
}
template <auto F>
void desLegacy(Session& s) {
    // Single DES takes an 8-byte key, and these exports have no argument for its length, so the
    // block holds just that.
    Block key(s, 8);
    const uint16_t length = U16(s) % 1100;
    Block data(s, length);
    Bounded<> out(length);
    failureUntouched(s, out, F(P(s, key.get()), P(s, data.get()), length, P(s, out.get())));
}

// Accepted for old applications: answers ErrCommandUnsupported and touches nothing.
template <auto F>
void unsupportedWithArguments(Session& s) {
    Bounded<> out(64);
    const int16_t result = F(s.handle, I16(s), I16(s), P(s, out.get()));
    Trace(what(s), result);
    Expect(result == ErrCommandUnsupported, what(s), "an unsupported name did not answer ErrCommandUnsupported");
    // This is asked whatever the result was, unlike in failureUntouched, because such an export
    // has no case in which it may write.
    Expect(out.Untouched(), what(s), "an unsupported name wrote into its arguments");
}

template <auto F>
void idCardText(Session& s) {
    const char* text = F();
    // A null text is an accepted answer, and it has to be ruled out first because strlen must not
    // get a null pointer.
    if (text != nullptr) Expect(std::strlen(text) < 109, what(s), "an identity-card text is longer than its size");
}

}  // namespace

// ---- device
template <auto F> void ztDevOpen(Session& s) { s.OpenFromInput(); }
// This operation leaves s.handle as it is, so operations that follow, a second close among them,
// may try the closed handle.
template <auto F> void ztDevClose(Session& s) { Trace(what(s), F(s.handle)); }
template <auto F> void ztDevGetHardwareVer(Session& s) { deviceText<F, ZT_VERSION_TEXT_SIZE>(s); }
template <auto F> void ztDevGetSerialNumber(Session& s) { deviceText<F, ZT_SERIAL_TEXT_SIZE>(s); }
// Answers 0 and the last remark read for a handle no reader has.
template <auto F> void ztDevGetRemark(Session& s) { deviceText<F, ZT_REMARK_TEXT_SIZE, false>(s); }
template <auto F> void ztDevLed(Session& s) {
    const uint8_t a = U8(s), b = U8(s), c = U8(s), d = U8(s);
    Trace(what(s), F(s.handle, a, b, c, d));
}
// With `card` false the 0xFFFF limit of the memory cards is not applied. Lengths past it are still
// drawn, and either answer to them passes.
template <auto F> void ztDevReadConfig(Session& s) { memoryRead<F, 1, false>(s); }
template <auto F> void ztDevWriteConfig(Session& s) { memoryWrite<F, false>(s); }
template <auto F> void ztDevSetBaud(Session& s) {
    constexpr uint32_t kBauds[] = {1200, 9600, 19200, 38400, 57600, 115200, 0, 0xFFFFFFFF};
    const uint8_t pick = U8(s);
    // Picks 0 to 7 take a listed value, so 3 gives 38400; random 32-bit numbers would almost never
    // hit a usual rate. Any higher pick draws such a number, and the list itself ends with the
    // smallest and the largest one.
    Trace(what(s), F(s.handle, pick < 8 ? kBauds[pick] : U32(s)));
}
template <auto F> void ztDevSetTransferMode(Session& s) { handleByte<F>(s); }
template <auto F> void ztDevRFControl(Session& s) { handleByte<F>(s); }
template <auto F> void ztGetCardStatus(Session& s) {
    const uint8_t seat = U8(s);
    int32_t status = -1;
    Trace(what(s), F(s.handle, seat, P(s, &status)));
}
template <auto F> void ztSelectMemoryCard(Session& s) { handleByte<F>(s); }
template <auto F> void ztDevBeep(Session& s) { handleThreeBytes<F>(s); }
// The session gets the export itself, so that the reader is opened through this very name, or
// through the alias's name when an alias runs this operation.
template <auto F> void ic_init(Session& s) { s.OpenLegacyFromInput(F); }
template <auto F> void zt_dev_openReader(Session& s) { s.OpenCompactFromInput(F); }
template <auto F> void zt_dev_led(Session& s) { handleByte<F>(s); }
template <auto F> void zt_dev_selectAntenna(Session& s) { handleByte<F>(s); }
template <auto F> void zt_dev_readVer(Session& s) { deviceText<F, ZT_VERSION_TEXT_SIZE, false>(s); }
template <auto F> void zt_dev_readSn(Session& s) { deviceText<F, ZT_SERIAL_TEXT_SIZE, false>(s); }
template <auto F> void ztDevGetUsbList(Session& s) {
    Bounded<char> out(ZT_USB_LIST_SIZE);
    // The list needs no open reader: the export takes no handle, only the buffer, and its result
    // is checked as a count.
    out.CheckCount(F(P(s, out.get())), what(s));
}

// ---- card
template <auto F> void ztSmartCardReset(Session& s) { seatBytes<F, ZT_ATR_SIZE>(s); }
template <auto F> void ztSmartCardReset_EXT(Session& s) { seatBytes<F, ZT_RESET_RECORD_SIZE>(s); }
template <auto F> void ztSmartCardReset_HEX(Session& s) { seatText<F, ZT_ATR_HEX_SIZE>(s); }
template <auto F> void ztSmartCardReset_HEXEXT(Session& s) { seatText<F, ZT_RESET_RECORD_HEX_SIZE>(s); }
template <auto F> void ztSmartCardCommand(Session& s) { apdu<F>(s); }
template <auto F> void ztSmartCardCommand_EXT(Session& s) { apdu<F>(s); }
template <auto F> void ztSmartCardCommand_HEX(Session& s) { apduText<F>(s); }
template <auto F> void ztSmartCardCommand_HEXEXT(Session& s) { apduText<F>(s); }
template <auto F> void ztSmartCardPowerDown(Session& s) { handleByte<F>(s); }
template <auto F> void ztOpenCard(Session& s) { seatBytes<F, ZT_UID_SIZE>(s); }
template <auto F> void ztOpenCard_EXT(Session& s) {
    const uint8_t mode = U8(s);
    Bounded<> uid(ZT_UID_SIZE);
    uint16_t atqa = 0;
    uint8_t sak = 0;
    // P turns all three outputs null together, so the export never sees a mix of null and valid
    // pointers. Only the UID has a checked buffer; atqa and sak are plain locals.
    uid.CheckCount(F(s.handle, mode, P(s, uid.get()), P(s, &atqa), P(s, &sak)), what(s));
}
template <auto F> void ztOpenCardDecimal(Session& s) {
    const uint8_t mode = U8(s);
    uint64_t number = 0;
    Trace(what(s), F(s.handle, mode, P(s, &number)));
}
template <auto F> void ztRequest(Session& s) {
    const uint8_t mode = U8(s);
    uint16_t type = 0;
    Trace(what(s), F(s.handle, mode, P(s, &type)));
}
template <auto F> void ztAnticoll(Session& s) {
    Bounded<> uid(ZT_UID_SIZE);
    uid.CheckCount(F(s.handle, P(s, uid.get())), what(s));
}
template <auto F> void ztSelect(Session& s) {
    // The remainder gives 0 to ZT_UID_SIZE + 2, so an empty UID and ones up to two bytes too long
    // occur, each in a block of exactly the stated length.
    const uint32_t length = U8(s) % (ZT_UID_SIZE + 3);
    Block uid(s, length);
    uint8_t sak = 0;
    Trace(what(s), F(s.handle, P(s, uid.get()), length, P(s, &sak)));
}
template <auto F> void ztRats(Session& s) {
    Bounded<> ats(ZT_ATS_SIZE);
    ats.CheckCount(F(s.handle, P(s, ats.get())), what(s));
}
template <auto F> void ztHalt(Session& s) { handleOnly<F>(s); }
template <auto F> void ztMifareAuth(Session& s) { mifareKey<F>(s); }
template <auto F> void ztMifareAuthHex(Session& s) { mifareKeyText<F>(s); }
template <auto F> void ztMifareRead(Session& s) { mifareBlockRead<F>(s); }
template <auto F> void ztMifareWrite(Session& s) { mifareBlockWrite<F>(s); }
template <auto F> void ztMifareInitVal(Session& s) { blockValue<F>(s); }
template <auto F> void ztMifareReadVal(Session& s) {
    const uint32_t block = U16(s) % 300;
    int32_t value = 0;
    Trace(what(s), F(s.handle, block, P(s, &value)));
}
template <auto F> void ztMifareIncrement(Session& s) { blockValue<F>(s); }
template <auto F> void ztMifareDecrement(Session& s) { blockValue<F>(s); }
template <auto F> void ztMifareRestore(Session& s) { Trace(what(s), F(s.handle, U16(s) % 300)); }
template <auto F> void ztMifareTransfer(Session& s) { Trace(what(s), F(s.handle, U16(s) % 300)); }
template <auto F> void ztMifareLoadKey(Session& s) { mifareKey<F>(s); }
template <auto F> void ztMifareAuthLoad(Session& s) {
    const uint8_t mode = U8(s);
    Trace(what(s), F(s.handle, mode, U8(s)));
}
template <auto F> void ztMifareBlockAbs(Session& s) { Trace(what(s), F(U8(s))); }
template <auto F> void ztRequestTypeB(Session& s) {
    const uint8_t a = U8(s), b = U8(s), c = U8(s);
    Bounded<> answer(ZT_TYPEB_ANSWER_SIZE);
    failureUntouched(s, answer, F(s.handle, a, b, c, P(s, answer.get())));
}
template <auto F> void ztTypeBAttrib(Session& s) {
    // The identifier of a Type B card, its PUPI, is four bytes. The export is told no length, so
    // the block is exactly that long.
    Block pupi(s, 4);
    Bounded<> answer(ZT_TYPEB_ANSWER_SIZE);
    failureUntouched(s, answer, F(s.handle, P(s, pupi.get()), P(s, answer.get())));
}
template <auto F> void ztHaltTypeB(Session& s) { handleOnly<F>(s); }

// ---- memory cards and peripherals
template <auto F> void ztRead4442(Session& s) { memoryRead<F>(s); }
template <auto F> void ztWrite4442(Session& s) { memoryWrite<F>(s); }
template <auto F> void ztPRead4442(Session& s) {
    const uint32_t address = Length(s), length = Length(s);
    // Not a memoryRead: this buffer has a fixed size that does not follow the length. Even a
    // length of 2047 must not make the export write more than ZT_PROTECTION_4442_SIZE bytes.
    Bounded<> out(ZT_PROTECTION_4442_SIZE);
    out.CheckCount(F(s.handle, address, length, P(s, out.get())), what(s));
}
template <auto F> void ztPWrite4442(Session& s) { memoryWrite<F>(s); }
template <auto F> void ztVerifyPassword4442(Session& s) { passwordIn<F, 3>(s); }
template <auto F> void ztReadPassword4442(Session& s) { passwordOut<F, ZT_PASSWORD_4442_SIZE>(s); }
template <auto F> void ztChangePassword4442(Session& s) { passwordIn<F, 3>(s); }
template <auto F> void ztGetErrorCounter4442(Session& s) { valueOut<F, int32_t>(s); }
template <auto F> void ztRead4428(Session& s) { memoryRead<F>(s); }
template <auto F> void ztWrite4428(Session& s) { memoryWrite<F>(s); }
// The 2 doubles the buffer but not the length the export is told: for a length of 5 it may write
// up to 10 bytes.
template <auto F> void ztPReadData4428(Session& s) { memoryRead<F, 2>(s); }
template <auto F> void ztPWrite4428(Session& s) { memoryWrite<F>(s); }
template <auto F> void ztPWriteData4428(Session& s) { memoryWrite<F>(s); }
template <auto F> void ztVerifyPassword4428(Session& s) { passwordIn<F, 2>(s); }
template <auto F> void ztReadPassword4428(Session& s) { passwordOut<F, ZT_PASSWORD_4428_SIZE>(s); }
template <auto F> void ztChangePassword4428(Session& s) { passwordIn<F, 2>(s); }
template <auto F> void ztGetErrorCounter4428(Session& s) { valueOut<F, int32_t>(s); }
template <auto F> void ztRead24CXX(Session& s) {
    const uint8_t chip = U8(s);
    const uint32_t address = Length(s), length = Length(s);
    Bounded<> out(length);
    out.CheckCount(F(s.handle, chip, address, length, P(s, out.get())), what(s));
}
template <auto F> void ztWrite24CXX(Session& s) {
    const uint8_t chip = U8(s);
    const uint32_t address = Length(s), length = Length(s);
    Block data(s, length);
    Trace(what(s), F(s.handle, chip, address, length, P(s, data.get())));
}
template <auto F> void ztKeyPadDownLoadMasterKeyAsc(Session& s) {
    // Lengths of 0 to 32 are stated next to the key, which has no zero byte behind it.
    // ztKeyPadDownLoadMasterKey takes its key as a text instead and gets no length.
    const uint8_t index = U8(s), length = U8(s) % 33;
    Block key(s, length);
    Trace(what(s), F(s.handle, index, length, P(s, key.get())));
}
template <auto F> void ztKeyPadDownLoadMasterKey(Session& s) {
    const uint8_t index = U8(s);
    const Text key(s);
    Trace(what(s), F(s.handle, index, P(s, key.get())));
}
template <auto F> void ztKeyPadDownLoadWorkkeyAsc(Session& s) {
    const uint8_t master = U8(s), work = U8(s), length = U8(s) % 33;
    Block key(s, length);
    Trace(what(s), F(s.handle, master, work, length, P(s, key.get())));
}
template <auto F> void ztKeyPadDownLoadWorkkey(Session& s) {
    const uint8_t master = U8(s), work = U8(s);
    const Text key(s);
    Trace(what(s), F(s.handle, master, work, P(s, key.get())));
}
template <auto F> void ztKeyPadActiveKey(Session& s) { handleTwoBytes<F>(s); }
template <auto F> void ztPassGetInputExt(Session& s) {
    const uint8_t timeout = U8(s), prompt = U8(s), mode = U8(s);
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    checkText(s, out, F(s.handle, timeout, prompt, mode, P(s, out.get())));
}
template <auto F> void ztPassGetInput(Session& s) {
    const uint8_t timeout = U8(s), second = U8(s), third = U8(s);
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    // The false is the difference from ztPassGetInputExt, whose result is compared with the length
    // of its text; here the result is not.
    checkText(s, out, F(s.handle, timeout, second, third, P(s, out.get())), false);
}
template <auto F> void ztPassIn(Session& s) { handleThreeBytes<F>(s); }
// Writes its text on failure too (the keys pressed so far, or nothing),
// unless no reader has the handle.
template <auto F> void ztPassGet(Session& s) {
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    const int32_t result = F(s.handle, P(s, out.get()));
    if (result == ErrInvalidHandle || result == ErrDeviceNotConnected) {
        out.CheckFailureUntouched(result, what(s));
        return;
    }
    Trace(what(s), result);
    if (s.nullPointers) return Expect(result < 0, what(s), "a null output answered success");
    // A failure leaves a text as well, so the zero byte is looked for in both cases. The length is
    // compared only on success, because an error code is not a length.
    out.CheckTerminated(result, what(s), result >= 0);
}
template <auto F> void ztPassCancel(Session& s) { handleOnly<F>(s); }
template <auto F> void ztLcdDispInfo(Session& s) {
    const uint8_t row = U8(s), column = U8(s);
    const Text text(s);
    Trace(what(s), F(s.handle, row, column, P(s, text.get())));
}
template <auto F> void ztLcdDispFixedInfo(Session& s) { handleThreeBytes<F>(s); }
template <auto F> void ztLcdClear(Session& s) { handleByte<F>(s); }
template <auto F> void ztLcdCtlBackLight(Session& s) { handleByte<F>(s); }
template <auto F> void ztVoiceControl(Session& s) { handleByte<F>(s); }
template <auto F> void ztReadMagCard(Session& s) {
    const uint8_t timeout = U8(s);
    Bounded<> record(ZT_MAG_RECORD_SIZE);
    failureUntouched(s, record, F(s.handle, timeout, P(s, record.get())));
}

// ---- legacy
template <auto F> void srd_ver(Session& s) { legacyText<F>(s, ZT_VERSION_TEXT_SIZE); }
template <auto F> void srd_snr(Session& s) { legacyText<F>(s, ZT_SERIAL_TEXT_SIZE); }
template <auto F> void swr_snr(Session& s) {
    const int16_t length = static_cast<int16_t>(U8(s) % 40) - 2;
    // The length runs from -2 to 37, and the text may be shorter than it says. With room for
    // length + 1 bytes, 38 for a length of 37, an export that reads the stated number of
    // characters stays inside the block; a negative length still leaves 1.
    const Text text(s, false, Room(length) + 1);
    Trace(what(s), F(s.handle, length, P(s, text.get())));
}
template <auto F> void lib_ver(Session& s) {
    Bounded<char> out(ZT_LIB_VERSION_SIZE);
    const int16_t result = F(P(s, out.get()));
    checkText(s, out, result, false);
    // The expected text is written out here, so a library that reports a new version needs this
    // literal changed along with it.
    if (result >= 0) Expect(std::strcmp(out.get(), "Z&T READER V2.2.0.15") == 0, what(s), "another version text");
}
template <auto F> void dv_beep(Session& s) { Trace(what(s), F(s.handle, I16(s))); }
template <auto F> void lcd_display_string(Session& s) {
    const uint8_t row = U8(s), column = U8(s);
    const int16_t unused = I16(s);
    const Text text(s);
    Trace(what(s), F(s.handle, row, column, unused, P(s, text.get())));
}
template <auto F> void lcd_clear(Session& s) { handleOnly<F>(s); }
template <auto F> void voice_display(Session& s) { Trace(what(s), F(s.handle, I16(s))); }
template <auto F> void get_keyboard_input(Session& s) {
    const int16_t length = I16(s);
    const uint8_t timeout = U8(s), useKey = U8(s) & 1;
    Block key(s, 8);
    // The buffer keeps its size whatever `length` asks for, so a length of 1000 must not make the
    // export write 1000 characters. The 8-byte key is handed over for both values of useKey.
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    checkText(s, out, F(s.handle, length, timeout, useKey, P(s, key.get()), P(s, out.get())), false);
}
template <auto F> void read_magnetic_card(Session& s) {
    const uint8_t timeout = U8(s);
    Bounded<> record(ZT_MAG_RECORD_SIZE);
    failureUntouched(s, record, F(s.handle, timeout, P(s, record.get())));
}
template <auto F> void srd_eeprom(Session& s) { legacyRead<F>(s); }
template <auto F> void swr_eeprom(Session& s) { legacyWrite<F>(s); }
template <auto F> void get_status(Session& s) { valueOut<F, int16_t>(s); }
template <auto F> void turn_on(Session& s) { handleOnly<F>(s); }
template <auto F> void chk_card(Session& s) { handleOnly<F>(s); }
template <auto F> void cpu_reset(Session& s) {
    Bounded<> atr(ZT_ATR_SIZE);
    failureUntouched(s, atr, F(s.handle, P(s, atr.get())));
}
template <auto F> void cpu_protocol(Session& s) { legacyBlock<F>(s); }
template <auto F> void sam_power_on(Session& s) { handleOnly<F>(s); }
template <auto F> void sam_power_down(Session& s) { handleOnly<F>(s); }
template <auto F> void sam_reset(Session& s) {
    int16_t length = -1;
    Bounded<> atr(ZT_ATR_SIZE);
    const int16_t result = F(s.handle, P(s, &length), P(s, atr.get()));
    failureUntouched(s, atr, result);
    checkLength(s, result, length, atr.size());
}
template <auto F> void sam_protocol(Session& s) { legacyBlock<F>(s); }
template <auto F> void sam_protocol_ext(Session& s) { legacySeatBlock<F>(s, ZT_LEGACY_BLOCK_SIZE); }
template <auto F> void sam_slt_power_on(Session& s) { handleByte<F>(s); }
template <auto F> void sam_slt_power_down(Session& s) { handleByte<F>(s); }
template <auto F> void sam_slt_reset(Session& s) {
    const uint8_t sam = U8(s);
    int16_t length = -1;
    Bounded<> atr(ZT_ATR_SIZE);
    const int16_t result = F(s.handle, sam, P(s, &length), P(s, atr.get()));
    failureUntouched(s, atr, result);
    checkLength(s, result, length, atr.size());
}
template <auto F> void sam_slt_protocol(Session& s) { legacySeatBlock<F>(s, ZT_RESPONSE_SIZE); }
template <auto F> void srd_4428(Session& s) { legacyRead<F>(s); }
template <auto F> void swr_4428(Session& s) { legacyWrite<F>(s); }
template <auto F> void rdwpb_4428(Session& s) {
    const int16_t offset = I16(s), length = LegacyLength(s);
    Bounded<> out(Room(length, 2));
    const int16_t result = F(s.handle, offset, length, P(s, out.get()));
    out.CheckCount(result, what(s));
    // Twice 16383 is 32766, which a signed 16-bit result can hold; twice 16384 is 32768, which it
    // cannot. The words 0x8003 and 0x8004 give just these two lengths, and the second must be
    // refused.
    refusedPastLimit(s, length < 0 || length > kLongestProtectedRead, result);
}
template <auto F> void wrwpb_4428(Session& s) { legacyWrite<F>(s); }
template <auto F> void pwr_4428(Session& s) { legacyWrite<F>(s); }
template <auto F> void csc_4428(Session& s) { legacyPasswordIn<F, 2>(s); }
template <auto F> void wsc_4428(Session& s) { legacyPasswordIn<F, 2>(s); }
template <auto F> void rsc_4428(Session& s) {
    Bounded<> out(ZT_PASSWORD_4428_SIZE);
    failureUntouched(s, out, F(s.handle, I16(s), P(s, out.get())));
}
template <auto F> void rsct_4428(Session& s) { valueOut<F, int16_t>(s); }
template <auto F> void chk_4428(Session& s) { handleOnly<F>(s); }
template <auto F> void srd_24c01a(Session& s) { legacyRead<F>(s); }
template <auto F> void srd_24c02(Session& s) { legacyRead<F>(s); }
template <auto F> void srd_24c04(Session& s) { legacyRead<F>(s); }
template <auto F> void srd_24c08(Session& s) { legacyRead<F>(s); }
template <auto F> void srd_24c16(Session& s) { legacyRead<F>(s); }
template <auto F> void srd_24c32(Session& s) { legacyRead<F>(s); }
template <auto F> void srd_24c64(Session& s) { legacyRead<F>(s); }
template <auto F> void swr_24c01a(Session& s) { legacyWrite<F>(s); }
template <auto F> void swr_24c02(Session& s) { legacyWrite<F>(s); }
template <auto F> void swr_24c04(Session& s) { legacyWrite<F>(s); }
template <auto F> void swr_24c08(Session& s) { legacyWrite<F>(s); }
template <auto F> void swr_24c16(Session& s) { legacyWrite<F>(s); }
template <auto F> void swr_24c32(Session& s) { legacyWrite<F>(s); }
template <auto F> void swr_24c64(Session& s) { legacyWrite<F>(s); }
template <auto F> void GetGeneralStatus(Session& s) { unsupportedWithArguments<F>(s); }

// ---- compact
template <auto F> void zt_cpu_reset(Session& s) {
    const uint8_t slot = U8(s);
    uint8_t length = 0;
    Bounded<> atr(ZT_ATR_SIZE);
    failureUntouched(s, atr, F(s.handle, slot, P(s, atr.get()), P(s, &length)));
}
template <auto F> void zt_cpu_apdu(Session& s) {
    const uint8_t slot = U8(s);
    Block command(s, U16(s) % kLongestBlock);
    int32_t length = -1;
    Bounded<> out(ZT_RESPONSE_SIZE);
    const int32_t result = F(s.handle, slot, P(s, command.get()), static_cast<uint32_t>(command.size()), P(s, out.get()), P(s, &length));
    failureUntouched(s, out, result);
    checkLength(s, result, length, out.size());
}
template <auto F> void zt_cpu_powerDown(Session& s) { handleByte<F>(s); }
// `uidHex` may be null.
template <auto F> void zt_mifare_openCard(Session& s) {
    const uint8_t mode = U8(s);
    // The top bit of the drawn byte chooses the null output and is not part of the mode: 0x81
    // gives mode 1 with a null uidHex. This choice is apart from s.nullPointers, and both answers
    // pass, since null is allowed here.
    if ((mode & 0x80) != 0) {
        Trace(what(s), F(s.handle, mode & 0x7F, nullptr));
        return;
    }
    Bounded<char> uid(ZT_UID_HEX_TEXT_SIZE);
    failureUntouched(s, uid, F(s.handle, mode, P(s, uid.get())));
}
template <auto F> void zt_mifare_closeCard(Session& s) { handleOnly<F>(s); }
template <auto F> void zt_mifare_anticoll(Session& s) {
    Bounded<char> uid(ZT_UID_HEX_TEXT_SIZE);
    failureUntouched(s, uid, F(s.handle, P(s, uid.get())));
}
template <auto F> void zt_mifare_select(Session& s) {
    const Text uid(s);
    uint32_t sak = 0;
    Trace(what(s), F(s.handle, P(s, uid.get()), P(s, &sak)));
}
template <auto F> void zt_mifare_authentication(Session& s) {
    const uint8_t mode = U8(s);
    const uint32_t sector = U8(s);
    const Text key(s);
    Trace(what(s), F(s.handle, mode, sector, P(s, key.get())));
}
template <auto F> void zt_mifare_read(Session& s) {
    const uint32_t block = U16(s) % 300;
    Bounded<> out(ZT_MIFARE_BLOCK_SIZE);
    // Unlike ztMifareRead, this does not take the result as a byte count, so only a failure says
    // something about the buffer.
    failureUntouched(s, out, F(s.handle, block, P(s, out.get())));
}
template <auto F> void zt_mifare_write(Session& s) { mifareBlockWrite<F>(s); }
template <auto F> void zt_custom_rfRats(Session& s) {
    const uint8_t unused = U8(s);
    Bounded<> ats(ZT_ATS_SIZE);
    ats.CheckCount(F(s.handle, unused, P(s, ats.get())), what(s));
}
template <auto F> void zt_dev_getCardStatus(Session& s) {
    const uint8_t unused = U8(s);
    uint8_t status = 0;
    Trace(what(s), F(s.handle, unused, P(s, &status)));
}

// ---- error texts
template <auto F> void getErrDescription(Session& s) {
    // An odd first byte takes any 32-bit code. An even one takes a code from 0 down to -79, where
    // a second byte of 85 gives -5; random codes would seldom fall in that range.
    const int32_t code = (U8(s) & 1) != 0 ? I32(s) : -static_cast<int32_t>(U8(s) % 80);
    Bounded<char> out(ZT_ERROR_TEXT_SIZE);
    F(code, I32(s), P(s, out.get()));
    // The export's own result is not used, so 0 stands in its place and the false keeps it from
    // being compared with the length. Whatever the code, known or not, the text must end with a
    // zero byte.
    if (!s.nullPointers) out.CheckTerminated(0, what(s), false);
}

// ---- conversions, check characters, DES
template <auto F> void BinToHex(Session& s) {
    const uint32_t length = U16(s) % 1100;
    Block data(s, length);
    // Two hex digits for each byte and a zero byte behind them: 3 bytes need 7 characters, and an
    // empty block still needs 1.
    Bounded<char> out(2 * length + 1);
    checkText(s, out, F(P(s, data.get()), P(s, out.get()), length));
}
template <auto F> void hex_asc(Session& s) {
    const int32_t length = LegacyLength(s) % 1100;
    Block data(s, Room(length));
    // Room turns a negative length into 0 before it is doubled, so -4 leaves a buffer of one
    // character and not a wrapped, huge size.
    Bounded<char> out(2 * Room(length) + 1);
    failureUntouched(s, out, F(P(s, data.get()), P(s, out.get()), length));
}
template <auto F> void zt_ext_hexToAsc(Session& s) {
    const uint32_t length = U16(s) % 1100;
    Block data(s, length);
    // Unlike in BinToHex there is no room for a zero byte: 3 bytes give exactly 6 characters, and
    // an export that ended its text would write past the buffer.
    Bounded<char> out(2 * length);
    failureUntouched(s, out, F(P(s, data.get()), length, P(s, out.get())));
}
template <auto F> void HexToBin(Session& s) {
    const Text text(s);
    const uint32_t length = U16(s) % 300;
    // Five characters with length 0 allow 2 bytes, as the last digit has no partner. Four
    // characters with length 299 also allow 2, because the text ends before the length does.
    Bounded<> out(charactersOf(text, length) / 2);
    out.CheckCount(F(P(s, text.get()), P(s, out.get()), length), what(s));
}
template <auto F> void asc_hex(Session& s) {
    // The length is at most 299, so in a block of at least 300 bytes the export may read all of it
    // even if the text is shorter. The output below therefore follows the length alone, not the
    // zero byte as in HexToBin.
    const Text text(s, false, 300);
    const int32_t length = LegacyLength(s) % 300;
    Bounded<> out(Room(length) / 2);
    out.CheckCount(F(P(s, text.get()), P(s, out.get()), length), what(s));
}
template <auto F> void zt_ext_ascToHex(Session& s) {
    const Text text(s);
    const uint32_t length = U16(s) % 300;
    Bounded<> out(charactersOf(text, length) / 2);
    failureUntouched(s, out, F(P(s, text.get()), length, P(s, out.get())));
}
template <auto F> void asc_asc(Session& s) {
    const int32_t length = LegacyLength(s) % 1100;
    Block source(s, Room(length));
    Bounded<> target(Room(length));
    failureUntouched(s, target, F(P(s, source.get()), P(s, target.get()), length));
}
template <auto F> void float_uchar(Session& s) {
    const uint32_t bits = U32(s);
    float value;
    // Copying the bits reaches every float pattern, infinities and values that are not numbers
    // included. A conversion from the integer would give whole numbers only.
    std::memcpy(&value, &bits, sizeof value);
    numberToBytes<F, 4>(s, value);
}
template <auto F> void uchar_float(Session& s) { bytesToNumber<F, 4>(s); }
template <auto F> void long_uchar(Session& s) { numberToBytes<F, 4>(s, I32(s)); }
template <auto F> void short_uchar(Session& s) { numberToBytes<F, 2>(s, I16(s)); }
template <auto F> void uchar_short(Session& s) { bytesToNumber<F, 2>(s); }
template <auto F> void cr_bcc(Session& s) { checkCharacter<F>(s); }
template <auto F> void ck_bcc(Session& s) { checkCharacter<F>(s); }
template <auto F> void comm_bcc(Session& s) { checkCharacter<F>(s); }
template <auto F> void ztEntrdes(Session& s) {
    const uint8_t mode = U8(s);
    const uint32_t keyLength = U8(s) % 33;
    Block key(s, keyLength);
    const uint32_t length = U16(s) % 1100;
    Block data(s, length);
    Bounded<> out(length);
    failureUntouched(s, out, F(mode, P(s, key.get()), keyLength, P(s, data.get()), length, P(s, out.get())));
}
template <auto F> void ztEntrdes_HEX(Session& s) {
    const uint8_t mode = U8(s);
    const Text key(s), data(s);
    // The output allows one character for each one of the data text up to its first zero byte, and
    // one more for its own zero byte: 32 digits need 33.
    Bounded<char> out(data.length() + 1);
    checkText(s, out, F(mode, P(s, key.get()), P(s, data.get()), P(s, out.get())));
}
template <auto F> void DES_Encrypt(Session& s) { desBytes<F>(s); }
template <auto F> void DES_Decrypt(Session& s) { desBytes<F>(s); }
template <auto F> void ic_encrypt(Session& s) { desLegacy<F>(s); }
template <auto F> void ic_decrypt(Session& s) { desLegacy<F>(s); }
template <auto F> void ztCalMac(Session& s) { Trace(what(s), F()); }
template <auto F> void Authenticate(Session&) { F(); }

// ---- identity cards (the outside library is missing here: 30, null texts)
template <auto F> void ztIDCardOpen(Session& s) { Trace(what(s), F()); }
template <auto F> void ztIDCardClose(Session& s) { Trace(what(s), F()); }
template <auto F> void ztIDCardRead(Session& s) { Trace(what(s), F()); }
template <auto F> void ztIDCardQueryName(Session& s) { idCardText<F>(s); }
template <auto F> void ztIDCardQuerySex(Session& s) { idCardText<F>(s); }
template <auto F> void ztIDCardQueryNation(Session& s) { idCardText<F>(s); }
template <auto F> void ztIDCardQueryBirth(Session& s) { idCardText<F>(s); }
template <auto F> void ztIDCardQueryAddress(Session& s) { idCardText<F>(s); }
template <auto F> void ztIDCardQueryNumber(Session& s) { idCardText<F>(s); }
template <auto F> void ztIDCardQueryDepartment(Session& s) { idCardText<F>(s); }
template <auto F> void ztIDCardQueryExpireDay(Session& s) { idCardText<F>(s); }
// Only ever a file of the scratch directory, whatever name the input gives.
template <auto F> void ztIDCardQueryPhotoFile(Session& s) {
    const Text name(s);
    // The text is built without `nullable`, so name.get() is not null even when the export is to
    // get null pointers; P acts only on the finished path. The string is a named local, which
    // keeps its characters alive during the call.
    const std::string path = ScratchFile(name.get());
    Trace(what(s), F(P(s, path.c_str())));
}
template <auto F> void ztIDCardClearData(Session& s) { Trace(what(s), F()); }
template <auto F> void ztIDCardGetErrorText(Session& s) { idCardText<F>(s); }

}  // namespace zt::fuzz::ops

namespace zt::fuzz {
namespace {

// ZT_EXPORT(ztHalt) becomes {"ztHalt", ops::ztHalt<&::ztHalt>}. The leading :: picks the library's
// function in the global namespace, not the operation template that has the same name in ops.
#define ZT_EXPORT(name) {#name, ops::name<&::name>},
// The entry carries the alias's name and calls the alias, but with the body written for its
// target. The alias's parameters therefore have to fit that body, or the table does not compile.
#define ZT_ALIAS(name, target) {#name, ops::target<&::name>},
constexpr Operation kExportOperations[] = {
#include "export_names.h"
};
#undef ZT_EXPORT
#undef ZT_ALIAS

}  // namespace

// The table has static storage, so the span stays valid for the whole run and callers need not
// copy it.
std::span<const Operation> ExportOperations() { return kExportOperations; }

}  // namespace zt::fuzz
