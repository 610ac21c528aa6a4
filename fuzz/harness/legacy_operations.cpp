/*
 * Calls the legacy and compact exports with arguments from the fuzz input and checks what they
 * write. Each operation draws its arguments, gives the export a Bounded buffer of the size it may
 * fill, and passes the result to the check that suits its return value: a text, a count or a plain
 * status. Templates serve exports that share a signature, and the table at the end gives each
 * operation the name and position by which a session or a seed picks it. The joined tables put
 * these entries behind the card and device operations.
 */
#include "legacy_operations.h"

#include <cstdint>
#include <vector>

#include "bounded.h"
#include "card_operations.h"
#include "device_operations.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Legacy lengths are signed 16-bit; reads longer than this add nothing.
constexpr int16_t kLongestRead = 1024;
constexpr std::size_t kLongestBlock = 300;

// Yields -1 to 1024, so a negative length is tried too: 0 gives -1, 1025 gives 1024 and 1026 wraps
// to -1 again.
int16_t legacyLength(Session& s) { return static_cast<int16_t>(s.input.U16() % (kLongestRead + 2)) - 1; }

// The export is a template argument, so one body serves both text exports and the call needs no
// function pointer at run time.
template <auto Export>
void text(Session& s, std::size_t size, const char* what) {
    Bounded<char> out(size);
    out.CheckText(Export(s.handle, 0, out.get()), what, false);
}

void keyboardInput(Session& s) {
    // One byte, so 0 to 255 and never negative, unlike the lengths from legacyLength.
    const int16_t length = static_cast<int16_t>(s.input.Byte());
    const uint8_t timeout = s.input.Byte(), useKey = s.input.Byte() & 1;
    Bytes key = s.input.Take(8);
    // Take returns fewer bytes when the input runs out; the zeros added here keep the key at eight
    // bytes.
    key.resize(8);
    Bounded<char> out(ZT_PIN_TEXT_SIZE);
    out.CheckText(get_keyboard_input(s.handle, length, timeout, useKey, key.data(), out.get()), "get_keyboard_input",
                  false);
}

void magneticCard(Session& s) {
    Bounded<> record(ZT_MAG_RECORD_SIZE);
    record.CheckFailureUntouched(read_magnetic_card(s.handle, s.input.Byte(), record.get()), "read_magnetic_card");
}

// A read of `room` x `length` bytes at most, answering its count.
template <auto Export>
void read(Session& s, std::size_t room, const char* what) {
    // The full 16-bit range is used, so the upper half becomes negative offsets: 0xFFFF is -1.
    const auto offset = static_cast<int16_t>(s.input.U16());
    const int16_t length = legacyLength(s);
    // A negative length gets an empty buffer, since its conversion to size_t would ask for a huge
    // one. With a room of 2, as for rdwpb_4428, length 10 gives 20 bytes.
    Bounded<> out(length < 0 ? 0 : room * static_cast<std::size_t>(length));
    out.CheckCount(Export(s.handle, offset, length, out.get()), what);
}

// The single output is a 16-bit value in a local variable, so there is no buffer to check and the
// result is not used.
void status(Session& s) {
    int16_t value = 0;
    get_status(s.handle, &value);
}

// A length output must not claim more than its buffer holds.
void checkLength(int64_t result, int64_t length, std::size_t size, const char* what) {
    // The sign is tested before the cast, which would turn -1 into a huge number. Callers start
    // their length at -1, so an export that reports success without writing it fails here as well.
    if (result >= 0) Expect(length >= 0 && static_cast<uint64_t>(length) <= size, what, "the length does not fit the output");
}

void cpuReset(Session& s) {
    Bounded<> atr(ZT_ATR_SIZE);
    atr.CheckFailureUntouched(cpu_reset(s.handle, atr.get()), "cpu_reset");
}

void samReset(Session& s) {
    const uint8_t sam = s.input.Byte();
    int16_t length = -1;
    Bounded<> atr(ZT_ATR_SIZE);
    // The call stands alone so that `length` is read after the export has written it; inside the
    // argument list of checkLength the order would be open.
    const int16_t result = sam_slt_reset(s.handle, sam, &length, atr.get());
    atr.CheckFailureUntouched(result, "sam_slt_reset");
    checkLength(result, length, atr.size(), "sam_slt_reset");
}

// A SAM exchange that writes its response's length beside it.
template <auto Export>
void samExchange(Session& s, std::size_t size, const char* what) {
    const uint8_t sam = s.input.Byte();
    // Near the end of the input fewer bytes may come than were asked for, so the export is told
    // sent.size() and not the drawn count.
    const Bytes sent = s.input.Take(s.input.Byte() % kLongestBlock);
    int16_t length = -1;
    Bounded<> response(size);
    const int16_t result =
        Export(s.handle, sam, static_cast<int16_t>(sent.size()), sent.data(), &length, response.get());
    response.CheckFailureUntouched(result, what);
    checkLength(result, length, response.size(), what);
}

// These exports have no length output, so unlike samExchange there is no reported length to
// compare with the buffer.
template <auto Export>
void block(Session& s, const char* what) {
    const Bytes sent = s.input.Take(s.input.Byte() % kLongestBlock);
    Bounded<> response(ZT_LEGACY_BLOCK_SIZE);
    response.CheckFailureUntouched(Export(s.handle, static_cast<int16_t>(sent.size()), sent.data(), response.get()),
                                   what);
}

void password4428(Session& s) {
    Bounded<> password(ZT_PASSWORD_4428_SIZE);
    password.CheckFailureUntouched(rsc_4428(s.handle, 0, password.get()), "rsc_4428");
}

void compactReset(Session& s) {
    const uint8_t slot = s.input.Byte();
    // A one-byte length cannot exceed 255, the ATR size output_bounds.h gives, so checkLength is
    // not called.
    uint8_t length = 0;
    Bounded<> atr(ZT_ATR_SIZE);
    atr.CheckFailureUntouched(zt_cpu_reset(s.handle, slot, atr.get(), &length), "zt_cpu_reset");
}

void compactApdu(Session& s) {
    const uint8_t slot = s.input.Byte();
    const Bytes apdu = s.input.Take(s.input.Byte() % kLongestBlock);
    // This export reports a 32-bit length where the SAM ones use 16 bits; checkLength takes 64
    // bits and so serves both with the sign kept.
    int32_t length = -1;
    Bounded<> response(ZT_RESPONSE_SIZE);
    const int32_t result = zt_cpu_apdu(s.handle, slot, apdu.data(), static_cast<uint32_t>(apdu.size()),
                                       response.get(), &length);
    response.CheckFailureUntouched(result, "zt_cpu_apdu");
    checkLength(result, length, response.size(), "zt_cpu_apdu");
}

// UID texts carry no zero byte.
void compactOpenCard(Session& s) {
    Bounded<char> uid(ZT_UID_HEX_TEXT_SIZE);
    uid.CheckFailureUntouched(zt_mifare_openCard(s.handle, s.input.Byte(), uid.get()), "zt_mifare_openCard");
}

void compactAnticoll(Session& s) {
    Bounded<char> uid(ZT_UID_HEX_TEXT_SIZE);
    uid.CheckFailureUntouched(zt_mifare_anticoll(s.handle, uid.get()), "zt_mifare_anticoll");
}

void compactRead(Session& s) {
    Bounded<> data(ZT_MIFARE_BLOCK_SIZE);
    data.CheckFailureUntouched(zt_mifare_read(s.handle, s.input.Byte(), data.get()), "zt_mifare_read");
}

// The return value is the number of bytes written, hence CheckCount and not the status check of
// the other compact operations.
void compactRats(Session& s) {
    Bounded<> ats(ZT_ATS_SIZE);
    ats.CheckCount(zt_custom_rfRats(s.handle, 0, ats.get()), "zt_custom_rfRats");
}

void compactCardStatus(Session& s) {
    uint8_t value = 0;
    zt_dev_getCardStatus(s.handle, 0, &value);
}

// Seeds store positions, so moving an entry makes existing seeds run another operation. Used
// alone, the table has 25 entries: byte 1 picks "legacy serial", and so does 26. Names are looked
// up by first match and need to stay unique.
constexpr Operation kOperations[] = {
    {"legacy version", [](Session& s) { text<srd_ver>(s, ZT_VERSION_TEXT_SIZE, "srd_ver"); }},
    {"legacy serial", [](Session& s) { text<srd_snr>(s, ZT_SERIAL_TEXT_SIZE, "srd_snr"); }},
    {"legacy keyboard input", keyboardInput},
    {"legacy magnetic card", magneticCard},
    {"legacy eeprom", [](Session& s) { read<srd_eeprom>(s, 1, "srd_eeprom"); }},
    {"legacy status", status},
    {"legacy cpu reset", cpuReset},
    {"legacy sam reset", samReset},
    {"legacy sam apdu",
     [](Session& s) { samExchange<sam_slt_protocol>(s, ZT_RESPONSE_SIZE, "sam_slt_protocol"); }},
    {"legacy cpu block", [](Session& s) { block<cpu_protocol>(s, "cpu_protocol"); }},
    {"legacy cpu block comres", [](Session& s) { block<cpu_comres>(s, "cpu_comres"); }},
    {"legacy sam block", [](Session& s) { block<sam_protocol>(s, "sam_protocol"); }},
    {"legacy sam block ext",
     [](Session& s) { samExchange<sam_protocol_ext>(s, ZT_LEGACY_BLOCK_SIZE, "sam_protocol_ext"); }},
    {"legacy read 4428", [](Session& s) { read<srd_4428>(s, 1, "srd_4428"); }},
    {"legacy protected data 4428", [](Session& s) { read<rdwpb_4428>(s, 2, "rdwpb_4428"); }},
    {"legacy password 4428", password4428},
    {"legacy read 24c02", [](Session& s) { read<srd_24c02>(s, 1, "srd_24c02"); }},
    {"legacy read 24c64", [](Session& s) { read<srd_24c64>(s, 1, "srd_24c64"); }},
    {"compact reset", compactReset},
    {"compact apdu", compactApdu},
    {"compact open card", compactOpenCard},
    {"compact anticoll", compactAnticoll},
    {"compact read", compactRead},
    {"compact rats", compactRats},
    {"compact card status", compactCardStatus},
};

// Copies the entries in the order of the tables, so an entry's position is shifted by the sizes of
// the tables before its own.
std::vector<Operation> joined(std::initializer_list<std::span<const Operation>> tables) {
    std::vector<Operation> all;
    for (std::span<const Operation> table : tables) all.insert(all.end(), table.begin(), table.end());
    return all;
}

}  // namespace

std::span<const Operation> LegacyOperations() { return kOperations; }

std::span<const Operation> CardAndLegacyOperations() {
    // Static because the returned span does not own the entries: the vector is built on the first
    // call and lasts until the program ends.
    static const std::vector<Operation> all = joined({CardOperations(), LegacyOperations()});
    return all;
}

std::span<const Operation> AllOperations() {
    // The device entries come first here, so a legacy operation has another position than in
    // CardAndLegacyOperations; a seed must be built from the table its target runs.
    static const std::vector<Operation> all = joined({DeviceOperations(), CardOperations(), LegacyOperations()});
    return all;
}

}  // namespace zt::fuzz
