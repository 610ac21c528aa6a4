// DP contact memory cards: SLE4442, SLE4428 and 24Cxx serial EEPROMs. Each
// request names the card's module (or the 24Cxx chip) in its address byte;
// addresses and lengths travel as 16-bit fields, high byte first.
#include <array>
#include <limits>
#include <utility>

#include "command/dp_codes.h"
#include "reader/reader_dp.h"
#include "reader/reader_dp_support.h"
#include "reader/sle4442.h"

namespace zt::reader {
namespace {

namespace dp = command::dp;

// The bound is inclusive: 0xFFFF still fits a field, while 0x10000 is refused before it could be
// cut down to 0.
constexpr uint32_t kHighestField = std::numeric_limits<uint16_t>::max();
// 0x03FE is 1022, so a read of two bytes covers 0x03FE and 0x03FF and ends at 1024.
constexpr uint32_t kPasswordAddress4428 = 0x03FE;
constexpr uint32_t kPasswordLength4428 = 2;
// What the SLE4442 password, protection and counter reads ask for, and the
// SLE4428 counter read.
const Bytes kFourBytes = {0x00, 0x04};
const Bytes kOneByte = {0x00, 0x01};

struct Chip24CXX {
    uint8_t type;
    uint8_t unit;
};

// The unit byte cannot be computed from the type, so it is looked up: types 6, 7 and 8 share 0x66,
// type 11 gets 0x65, and 9 and 10 have no entry.
constexpr std::array<Chip24CXX, 9> kChips24CXX{{
    {1, 0x60}, {2, 0x61}, {3, 0x62}, {4, 0x63}, {5, 0x64}, {6, 0x66}, {7, 0x66}, {8, 0x66}, {11, 0x65},
}};
constexpr uint8_t kUnknownChip = 0x00;

// A type without an entry is not refused here; it yields kUnknownChip, which then travels as the
// request's address byte.
uint8_t unitOf24CXX(uint8_t chipType) {
    for (const Chip24CXX& chip : kChips24CXX)
        if (chip.type == chipType) return chip.unit;
    return kUnknownChip;
}

// The address byte, two zero bytes, then the 16-bit address.
Bytes addressed(uint8_t unit, uint16_t address) {
    // Unit 0x61 with address 0x0123 becomes 61 00 00 01 23. Whatever the caller appends next
    // follows the address directly.
    Bytes request{unit, 0x00, 0x00};
    appendBe16(request, address);
    return request;
}

// Both values arrive as 32 bits and are checked before the narrowing casts; otherwise address
// 0x10000 would silently read from address 0. A refused request sends nothing to the device.
int32_t readRange(Reader& reader, uint32_t code, uint8_t unit, uint32_t address, uint32_t length, Bytes& data) {
    if (address > kHighestField || length > kHighestField) return ErrAddressRange;
    Bytes request = addressed(unit, static_cast<uint16_t>(address));
    appendBe16(request, static_cast<uint16_t>(length));
    return dpdevice::Fetch(reader, code, std::move(request), data);
}

// `lengthField` adds the data's length before the data, for the one write
// whose device wants it; a length it cannot carry is refused like an address.
int32_t writeAt(Reader& reader, uint32_t code, uint8_t unit, uint32_t address, const Bytes& data,
                bool lengthField = false) {
    // The data's size matters here only when it must fit the length field; without that field it
    // is passed on unchecked.
    if (address > kHighestField || (lengthField && data.size() > kHighestField)) return ErrAddressRange;
    Bytes request = addressed(unit, static_cast<uint16_t>(address));
    // The length has to go in before the data: three bytes for address 0x0010 give the unit, 00
    // 00, 00 10, 00 03 and then the data.
    if (lengthField) appendBe16(request, static_cast<uint16_t>(data.size()));
    request.insert(request.end(), data.begin(), data.end());
    return dpdevice::SendOnly(reader, code, std::move(request));
}

int32_t sendPassword(Reader& reader, uint32_t code, uint8_t unit, const Bytes& password) {
    return dpdevice::SendOnly(reader, code, dp::unitRequest(unit, password));
}

// Only the first answer byte becomes the counter, however many bytes `asked` requests. The counter
// keeps its old value when the exchange fails or the answer is empty, so callers must check the
// result first.
int32_t readCounter(Reader& reader, uint8_t unit, const Bytes& asked, int32_t& counter) {
    dpdevice::Answer answer = dpdevice::Send(reader, dp::kErrorCounter, dp::unitRequest(unit, asked));
    if (answer.result < 0) return answer.result;
    if (answer.data.empty()) return ErrFrameFormat;
    counter = answer.data[0];
    return answer.result;
}

}  // namespace

int32_t ReaderDP::Read4442(uint32_t address, uint32_t length, Bytes& data) {
    return readRange(*this, dp::kMemoryRead, dp::kSle4442Unit, address, length, data);
}

int32_t ReaderDP::Write4442(uint32_t address, const Bytes& data) {
    return writeAt(*this, dp::kMemoryWrite, dp::kSle4442Unit, address, data);
}

// The caller's address and length are ignored, since the request is fixed and the protection
// memory is read whole. The answer must have exactly kProtectionBytes before it is expanded, and
// `bits` stays untouched on an error.
int32_t ReaderDP::PRead4442(uint32_t, uint32_t, Bytes& bits) {
    dpdevice::Answer answer = dpdevice::Send(*this, dp::kPRead4442, dp::unitRequest(dp::kSle4442Unit, kFourBytes));
    if (answer.result < 0) return answer.result;
    if (answer.data.size() != sle4442::kProtectionBytes) return ErrDataLength;
    bits = sle4442::ProtectionBits(answer.data);
    return answer.result;
}

int32_t ReaderDP::PWrite4442(uint32_t address, const Bytes& data) {
    return writeAt(*this, dp::kPWrite4442, dp::kSle4442Unit, address, data);
}

int32_t ReaderDP::VerifyPassword4442(const Bytes& password) {
    return sendPassword(*this, dp::kVerifyPassword, dp::kSle4442Unit, password);
}

// Success returns the number of password bytes instead of the device's result, unlike
// ReadPassword4428, which passes on what the memory read returned. An answer of another size
// leaves `password` unchanged.
int32_t ReaderDP::ReadPassword4442(Bytes& password) {
    dpdevice::Answer answer =
        dpdevice::Send(*this, dp::kReadPassword4442, dp::unitRequest(dp::kSle4442Unit, kFourBytes));
    if (answer.result < 0) return answer.result;
    if (answer.data.size() != sle4442::kPasswordBytes) return ErrDataLength;
    password = std::move(answer.data);
    return static_cast<int32_t>(sle4442::kPasswordBytes);
}

int32_t ReaderDP::ChangePassword4442(const Bytes& password) {
    return sendPassword(*this, dp::kChangePassword4442, dp::kSle4442Unit, password);
}

int32_t ReaderDP::GetErrorCounter4442(int32_t& counter) {
    return readCounter(*this, dp::kSle4442Unit, kFourBytes, counter);
}

int32_t ReaderDP::Read4428(uint32_t address, uint32_t length, Bytes& data) {
    return readRange(*this, dp::kMemoryRead, dp::kSle4428Unit, address, length, data);
}

int32_t ReaderDP::Write4428(uint32_t address, const Bytes& data) {
    return writeAt(*this, dp::kMemoryWrite, dp::kSle4428Unit, address, data);
}

int32_t ReaderDP::PReadData4428(uint32_t address, uint32_t length, Bytes& data) {
    return readRange(*this, dp::kPReadData4428, dp::kSle4428Unit, address, length, data);
}

int32_t ReaderDP::PWrite4428(uint32_t address, const Bytes& data) {
    return writeAt(*this, dp::kPWrite4428, dp::kSle4428Unit, address, data);
}

int32_t ReaderDP::PWriteData4428(uint32_t address, const Bytes& data) {
    return writeAt(*this, dp::kPWriteData4428, dp::kSle4428Unit, address, data, true);
}

// The command code is the same as for the SLE4442; the unit byte alone tells the device which card
// is meant.
int32_t ReaderDP::VerifyPassword4428(const Bytes& password) {
    return sendPassword(*this, dp::kVerifyPassword, dp::kSle4428Unit, password);
}

// The SLE4428 keeps its password in the last two bytes of its memory.
int32_t ReaderDP::ReadPassword4428(Bytes& password) {
    return Read4428(kPasswordAddress4428, kPasswordLength4428, password);
}

// There is no separate change command as for the SLE4442: the new password is written with the
// ordinary memory write, to the address ReadPassword4428 reads from.
int32_t ReaderDP::ChangePassword4428(const Bytes& password) {
    return writeAt(*this, dp::kMemoryWrite, dp::kSle4428Unit, kPasswordAddress4428, password);
}

int32_t ReaderDP::GetErrorCounter4428(int32_t& counter) {
    return readCounter(*this, dp::kSle4428Unit, kOneByte, counter);
}

int32_t ReaderDP::Read24CXX(uint32_t address, uint32_t length, Bytes& data, uint8_t chipType) {
    return readRange(*this, dp::kMemoryRead, unitOf24CXX(chipType), address, length, data);
}

// Reading shares the memory read code with the other cards, but writing has a code of its own. In
// both, the chip type decides only the unit byte, so type 2 addresses 0x61.
int32_t ReaderDP::Write24CXX(uint32_t address, const Bytes& data, uint8_t chipType) {
    return writeAt(*this, dp::kWrite24CXX, unitOf24CXX(chipType), address, data);
}

}  // namespace zt::reader
