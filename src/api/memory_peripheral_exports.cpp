// Memory cards (SLE4442, SLE4428, 24Cxx) and the reader's peripherals: PIN
// pad, LCD, voice prompts and the magnetic-stripe head.
#include <cstring>
#include <string>

#include "api/export_buffers.h"
#include "api/export_guard.h"
#include "common/bytes.h"
#include "reader/reader.h"
#include "ztReader.h"

namespace zt::api {
namespace {

// The verify and change exports take no length from the caller, so this many bytes are read from
// the password pointer whatever the caller holds there.
constexpr std::size_t kPassword4442Length = 3;
constexpr std::size_t kPassword4428Length = 2;

// Describes one track's place in the record, all in byte offsets from its start. The length goes
// into a single byte, so a capacity must not exceed 255, or the cast in ztReadMagCard would cut
// it.
struct MagTrackSlot {
    std::size_t lengthAt;
    std::size_t dataAt;
    std::size_t capacity;
};

// Where ztReadMagCard puts each track in the caller's 240-byte record.
constexpr MagTrackSlot kMagTrackSlots[3] = {{0, 3, 80}, {1, 83, 41}, {2, 124, 116}};
// Only the end of the last area is asserted: 124 + 116 = 240. The inner borders, 3 + 80 = 83 and
// 83 + 41 = 124, must be kept in step by hand when a capacity changes.
static_assert(kMagTrackSlots[2].dataAt + kMagTrackSlots[2].capacity == ZT_MAG_RECORD_SIZE);

// A protected SLE4428 read delivers each data byte and its protection byte.
std::size_t protectedReadSize(uint32_t length) { return 2 * std::size_t{length}; }

// Runs over all three tracks before the first byte is stored, so an oversized track leaves the
// whole record as it was. For the second track, 41 bytes still fit and 42 do not.
bool tracksFitRecord(const Bytes (&tracks)[3]) {
    for (std::size_t i = 0; i < 3; ++i)
        if (tracks[i].size() > kMagTrackSlots[i].capacity) return false;
    return true;
}

// A data read of `length` bytes: the caller's buffer holds that many.
// Answers the bytes written.
template <class Read>
int32_t readData(uint64_t handle, uint32_t length, uint8_t* data, Read read) {
    // A null pointer is accepted for a read of zero bytes, as there is nothing to store. The check
    // comes before the handle lookup, so a bad pointer is reported even when the handle is bad
    // too.
    if (data == nullptr && length != 0) return ErrParameter;
    return withReader(handle, [&](reader::Reader& r) -> int32_t {
        Bytes delivered;
        const int32_t result = read(r, delivered);
        if (result < 0) return result;
        // `length` serves twice: it was the amount asked of the card and is now the limit of the
        // copy. The answer is the number of bytes actually delivered, which may differ from the
        // reader's own result.
        return copyBytes(delivered, data, length);
    });
}

// A read whose answer has a shape of its own (protection bits, passwords) of
// at most `capacity` bytes. Answers the byte count or the operation's result.
template <class Read>
int32_t readShaped(uint64_t handle, uint8_t* data, std::size_t capacity, Read read, bool countBytes) {
    // Null is refused even when the caller asked for zero bytes, unlike in readData, because the
    // size of the answer does not have to follow the requested length.
    if (data == nullptr) return ErrParameter;
    return withReader(handle, [&](reader::Reader& r) -> int32_t {
        Bytes delivered;
        const int32_t result = read(r, delivered);
        if (result < 0) return result;
        const int32_t copied = copyBytes(delivered, data, capacity);
        if (copied < 0) return copied;
        // The protection reads pass true, since their callers need the size of the answer. The
        // password reads pass false and hand back what the reader's method returned.
        return countBytes ? copied : result;
    });
}

// Counterpart of readData: the same null rule applies, and the length travels on inside the byte
// sequence, so the reader's write methods get no separate count.
template <class Write>
int32_t writeData(uint64_t handle, uint32_t length, const uint8_t* data, Write write) {
    if (data == nullptr && length != 0) return ErrParameter;
    return withReader(handle, [&](reader::Reader& r) { return write(r, bytesFrom(data, length)); });
}

// Passwords are taken at their fixed length from the caller's pointer.
template <class Use>
int32_t withPassword(uint64_t handle, const uint8_t* password, std::size_t length, Use use) {
    if (password == nullptr) return ErrParameter;
    return withReader(handle, [&](reader::Reader& r) { return use(r, bytesFrom(password, length)); });
}

// Reads into a local first, so a failed read leaves the caller's old counter value in place.
template <class Read>
int32_t readCounter(uint64_t handle, int32_t* counter, Read read) {
    if (counter == nullptr) return ErrParameter;
    return withReader(handle, [&](reader::Reader& r) {
        int32_t delivered = 0;
        const int32_t result = read(r, delivered);
        if (result >= 0) *counter = delivered;
        return result;
    });
}

// Runs an entry that delivers its text within one call. On failure the caller's buffer stays
// untouched, in contrast to ztPassGet, which writes on failure as well.
template <class Entry>
int32_t pinEntry(uint64_t handle, char* pinText, bool answerLength, Entry entry) {
    if (pinText == nullptr) return ErrParameter;
    return withReader(handle, [&](reader::Reader& r) -> int32_t {
        std::string text;
        const int32_t result = entry(r, text);
        if (result < 0) return result;
        // No buffer size comes in from the caller, so every buffer handed to the PIN exports must
        // hold ZT_PIN_TEXT_SIZE characters, however short the expected PIN is.
        const int32_t length = copyText(text, pinText, ZT_PIN_TEXT_SIZE);
        if (length < 0) return length;
        return answerLength ? length : result;
    });
}

// Adds no argument checks of its own. An export with a pointer parameter has to test it before
// coming here.
template <class Operation>
int32_t simple(uint64_t handle, Operation operation) {
    return withReader(handle, operation);
}

}  // namespace
}  // namespace zt::api

using namespace zt;
using namespace zt::api;
using zt::reader::Reader;

// ---- SLE4442 ----

extern "C" int32_t ztRead4442(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data) {
    return guardExport([&] {
        // The address range is not checked against the card's size at this level; address and
        // length reach the reader as given.
        return readData(handle, length, data, [&](Reader& r, Bytes& out) { return r.Read4442(address, length, out); });
    });
}

extern "C" int32_t ztWrite4442(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data) {
    return guardExport([&] {
        return writeData(handle, length, data, [&](Reader& r, const Bytes& in) { return r.Write4442(address, in); });
    });
}

extern "C" int32_t ztPRead4442(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data) {
    return guardExport([&] {
        // The limit is the fixed ZT_PROTECTION_4442_SIZE and does not shrink with `length`, so the
        // caller's buffer must have that size even for a short range.
        return readShaped(
            handle, data, ZT_PROTECTION_4442_SIZE,
            [&](Reader& r, Bytes& out) { return r.PRead4442(address, length, out); }, true);
    });
}

extern "C" int32_t ztPWrite4442(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data) {
    return guardExport([&] {
        return writeData(handle, length, data, [&](Reader& r, const Bytes& in) { return r.PWrite4442(address, in); });
    });
}

extern "C" int32_t ztVerifyPassword4442(uint64_t handle, const uint8_t* password) {
    return guardExport([&] {
        // The card counts wrong passwords and locks after too many, so a failed call must not
        // simply be repeated. ztGetErrorCounter4442 reads that counter.
        return withPassword(handle, password, kPassword4442Length,
                            [](Reader& r, const Bytes& in) { return r.VerifyPassword4442(in); });
    });
}

extern "C" int32_t ztReadPassword4442(uint64_t handle, uint8_t* password) {
    return guardExport([&] {
        // The caller gets the bytes in the buffer but no count, as their number is fixed.
        return readShaped(
            handle, password, ZT_PASSWORD_4442_SIZE, [](Reader& r, Bytes& out) { return r.ReadPassword4442(out); },
            false);
    });
}

extern "C" int32_t ztChangePassword4442(uint64_t handle, const uint8_t* password) {
    return guardExport([&] {
        return withPassword(handle, password, kPassword4442Length,
                            [](Reader& r, const Bytes& in) { return r.ChangePassword4442(in); });
    });
}

extern "C" int32_t ztGetErrorCounter4442(uint64_t handle, int32_t* counter) {
    return guardExport([&] {
        return readCounter(handle, counter, [](Reader& r, int32_t& out) { return r.GetErrorCounter4442(out); });
    });
}

// ---- SLE4428 ----

extern "C" int32_t ztRead4428(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data) {
    return guardExport([&] {
        // The legacy SLE4428 read passes this answer on as its own 16-bit result, so it has to
        // stay a byte count on success.
        return readData(handle, length, data, [&](Reader& r, Bytes& out) { return r.Read4428(address, length, out); });
    });
}

extern "C" int32_t ztWrite4428(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data) {
    return guardExport([&] {
        return writeData(handle, length, data, [&](Reader& r, const Bytes& in) { return r.Write4428(address, in); });
    });
}

extern "C" int32_t ztPReadData4428(uint64_t handle, uint32_t address, uint32_t length, uint8_t* data) {
    return guardExport([&] {
        // The buffer must hold twice the requested length: reading 100 card bytes may store 200.
        // The answer counts the stored bytes, so it is 200 as well, not 100.
        return readShaped(
            handle, data, protectedReadSize(length),
            [&](Reader& r, Bytes& out) { return r.PReadData4428(address, length, out); }, true);
    });
}

extern "C" int32_t ztPWrite4428(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data) {
    return guardExport([&] {
        return writeData(handle, length, data, [&](Reader& r, const Bytes& in) { return r.PWrite4428(address, in); });
    });
}

extern "C" int32_t ztPWriteData4428(uint64_t handle, uint32_t address, uint32_t length, const uint8_t* data) {
    return guardExport([&] {
        // The data is plain here, one byte for each card byte. The doubling of ztPReadData4428
        // applies to reading only, so its output cannot be passed back to this call unchanged.
        return writeData(handle, length, data,
                         [&](Reader& r, const Bytes& in) { return r.PWriteData4428(address, in); });
    });
}

extern "C" int32_t ztVerifyPassword4428(uint64_t handle, const uint8_t* password) {
    return guardExport([&] {
        // Two bytes are taken from the pointer. The legacy csc_4428 has a length parameter but
        // ignores it, so its callers depend on this fixed size too.
        return withPassword(handle, password, kPassword4428Length,
                            [](Reader& r, const Bytes& in) { return r.VerifyPassword4428(in); });
    });
}

extern "C" int32_t ztReadPassword4428(uint64_t handle, uint8_t* password) {
    return guardExport([&] {
        return readShaped(
            handle, password, ZT_PASSWORD_4428_SIZE, [](Reader& r, Bytes& out) { return r.ReadPassword4428(out); },
            false);
    });
}

extern "C" int32_t ztChangePassword4428(uint64_t handle, const uint8_t* password) {
    return guardExport([&] {
        return withPassword(handle, password, kPassword4428Length,
                            [](Reader& r, const Bytes& in) { return r.ChangePassword4428(in); });
    });
}

extern "C" int32_t ztGetErrorCounter4428(uint64_t handle, int32_t* counter) {
    return guardExport([&] {
        // The full 32-bit value is delivered here; the legacy rsct_4428 narrows it to 16 bits for
        // its own callers.
        return readCounter(handle, counter, [](Reader& r, int32_t& out) { return r.GetErrorCounter4428(out); });
    });
}

// ---- 24Cxx ----

extern "C" int32_t ztRead24CXX(uint64_t handle, uint8_t chip, uint32_t address, uint32_t length, uint8_t* data) {
    return guardExport([&] {
        // The chip number moves from second place in the export to last in the reader's method. It
        // is not checked here, and the numbers do not follow the sizes throughout: the 24C64 is 6,
        // but the 24C32 is 11.
        return readData(handle, length, data,
                        [&](Reader& r, Bytes& out) { return r.Read24CXX(address, length, out, chip); });
    });
}

extern "C" int32_t ztWrite24CXX(uint64_t handle, uint8_t chip, uint32_t address, uint32_t length,
                                const uint8_t* data) {
    return guardExport([&] {
        // The chip number must match the one used for reading the same card, and like there it is
        // passed on unchecked.
        return writeData(handle, length, data,
                         [&](Reader& r, const Bytes& in) { return r.Write24CXX(address, in, chip); });
    });
}

// ---- PIN pad ----

extern "C" int32_t ztKeyPadDownLoadMasterKeyAsc(uint64_t handle, uint8_t index, uint8_t length, const uint8_t* key) {
    // The lambda's return type is spelled out because it has two returns, and without it both
    // would need exactly the same type.
    return guardExport([&]() -> int32_t {
        // The length is a single byte, so a key has at most 255 bytes. An empty key with a null
        // pointer passes this test and is left to the reader's method to judge.
        if (key == nullptr && length != 0) return ErrParameter;
        return simple(handle, [&](Reader& r) { return r.KeyPadDownLoadMasterKeyAsc(index, bytesFrom(key, length)); });
    });
}

extern "C" int32_t ztKeyPadDownLoadMasterKey(uint64_t handle, uint8_t index, const char* keyHex) {
    return guardExport([&]() -> int32_t {
        // No length accompanies the text, so it must be null-terminated. Its digits are not
        // examined here.
        if (keyHex == nullptr) return ErrParameter;
        return simple(handle, [&](Reader& r) { return r.KeyPadDownLoadMasterKey(index, keyHex); });
    });
}

extern "C" int32_t ztKeyPadDownLoadWorkkeyAsc(uint64_t handle, uint8_t masterIndex, uint8_t workIndex,
                                              uint8_t length, const uint8_t* key) {
    return guardExport([&]() -> int32_t {
        // Same rule as for the master key: null is an error only when bytes were announced.
        if (key == nullptr && length != 0) return ErrParameter;
        return simple(handle, [&](Reader& r) {
            return r.KeyPadDownLoadWorkkeyAsc(masterIndex, workIndex, bytesFrom(key, length));
        });
    });
}

extern "C" int32_t ztKeyPadDownLoadWorkkey(uint64_t handle, uint8_t masterIndex, uint8_t workIndex,
                                           const char* keyHex) {
    return guardExport([&]() -> int32_t {
        if (keyHex == nullptr) return ErrParameter;
        return simple(handle, [&](Reader& r) { return r.KeyPadDownLoadWorkkey(masterIndex, workIndex, keyHex); });
    });
}

extern "C" int32_t ztKeyPadActiveKey(uint64_t handle, uint8_t masterIndex, uint8_t workIndex) {
    return guardExport(
        [&] { return simple(handle, [&](Reader& r) { return r.KeyPadActiveKey(masterIndex, workIndex); }); });
}

extern "C" int32_t ztPassGetInputExt(uint64_t handle, uint8_t timeout, uint8_t prompt, uint8_t mode,
                                     char* pinText) {
    return guardExport([&] {
        // Passing true makes the answer the length of the entered text, so a PIN of six characters
        // gives 6. The legacy get_keyboard_input comes through here for the newer readers, with
        // the low byte of its length as `mode`.
        return pinEntry(handle, pinText, true,
                        [&](Reader& r, std::string& text) { return r.PassGetInputExt(timeout, prompt, mode, text); });
    });
}

extern "C" int32_t ztPassGetInput(uint64_t handle, uint8_t timeout, uint8_t second, uint8_t third, char* pinText) {
    return guardExport([&] {
        // Passing false makes the answer the reader's own result, so callers must take the length
        // from the text itself.
        return pinEntry(handle, pinText, false,
                        [&](Reader& r, std::string& text) { return r.PassGetInput(timeout, second, third, text); });
    });
}

extern "C" int32_t ztPassIn(uint64_t handle, uint8_t timeout, uint8_t second, uint8_t third) {
    // Takes the same three bytes as ztPassGetInput but has no text buffer, so only a result code
    // comes back.
    return guardExport([&] { return simple(handle, [&](Reader& r) { return r.PassIn(timeout, second, third); }); });
}

// The text goes out whatever the result: while the entry still runs it is
// one '*' per key pressed, after any other failure it is empty.
extern "C" int32_t ztPassGet(uint64_t handle, char* pinText) {
    return guardExport([&]() -> int32_t {
        if (pinText == nullptr) return ErrParameter;
        return simple(handle, [&](Reader& r) {
            std::string text;
            const int32_t result = r.PassGet(text);
            // ErrPinIncomplete is the one failure whose text is kept, since it shows the progress
            // of the entry. For the others it is emptied, so that no remains reach the caller.
            if (result < 0 && result != ErrPinIncomplete) text.clear();
            const int32_t length = copyText(text, pinText, ZT_PIN_TEXT_SIZE);
            // A failed copy outranks the entry's result, because the buffer then cannot be relied
            // on.
            if (length < 0) return length;
            // After three keys of a running entry the caller finds "***" and gets
            // ErrPinIncomplete. Once a four-character PIN is complete, the answer is 4.
            return result < 0 ? result : length;
        });
    });
}

extern "C" int32_t ztPassCancel(uint64_t handle) {
    return guardExport([&] { return simple(handle, [](Reader& r) { return r.PassCancel(); }); });
}

// ---- LCD and voice ----

extern "C" int32_t ztLcdDispInfo(uint64_t handle, uint8_t row, uint8_t column, const char* text) {
    return guardExport([&]() -> int32_t {
        if (text == nullptr) return ErrParameter;
        // Row and column go on unchanged. The legacy lcd_display_string counts from 0 and adds 1
        // before it calls, so its row 0 arrives here as 1.
        return simple(handle, [&](Reader& r) { return r.LcdDispInfo(row, column, text); });
    });
}

extern "C" int32_t ztLcdDispFixedInfo(uint64_t handle, uint8_t a, uint8_t b, uint8_t c) {
    return guardExport([&] { return simple(handle, [&](Reader& r) { return r.LcdDispFixedInfo(a, b, c); }); });
}

extern "C" int32_t ztLcdClear(uint64_t handle, uint8_t line) {
    return guardExport([&] { return simple(handle, [&](Reader& r) { return r.LcdClear(line); }); });
}

extern "C" int32_t ztLcdCtlBackLight(uint64_t handle, uint8_t on) {
    return guardExport([&] { return simple(handle, [&](Reader& r) { return r.LcdCtlBackLight(on); }); });
}

extern "C" int32_t ztVoiceControl(uint64_t handle, uint8_t voice) {
    // The legacy voice_display keeps only the low byte of its 16-bit number, so 258 arrives here
    // as 2.
    return guardExport([&] { return simple(handle, [&](Reader& r) { return r.VoiceControl(voice); }); });
}

// ---- Magnetic stripe ----

extern "C" int32_t ztReadMagCard(uint64_t handle, uint8_t timeout, uint8_t* record) {
    return guardExport([&]() -> int32_t {
        // The record carries no size, so the caller must provide all ZT_MAG_RECORD_SIZE bytes,
        // even for a card with one short track.
        if (record == nullptr) return ErrParameter;
        return simple(handle, [&](Reader& r) -> int32_t {
            Bytes tracks[3];
            const int32_t result = r.ReadMagCard(timeout, tracks[0], tracks[1], tracks[2]);
            // A failed read returns before anything is stored, so the record still holds its
            // earlier content.
            if (result < 0) return result;
            // A track longer than its area would spill into the next one.
            if (!tracksFitRecord(tracks)) return ErrDataLength;
            for (std::size_t i = 0; i < 3; ++i) {
                // The cast loses nothing, since the largest capacity is 116. With 37 bytes on the
                // second track, record[1] becomes 37 and the data fills positions 83 to 119.
                record[kMagTrackSlots[i].lengthAt] = static_cast<uint8_t>(tracks[i].size());
                // The result can be ignored because tracksFitRecord has already compared each size
                // with the same capacity. The caller must find the end of the data by the length
                // byte.
                copyBytes(tracks[i], record + kMagTrackSlots[i].dataAt, kMagTrackSlots[i].capacity);
            }
            // The answer is the reader's result and not a byte count; the three lengths stand in
            // the record's first three bytes.
            return result;
        });
    });
}
