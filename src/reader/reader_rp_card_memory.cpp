// RP contact memory cards: SLE4442, SLE4428 and 24Cxx serial EEPROMs.
// Addresses and lengths travel as 16-bit fields, high byte first.
#include <limits>

#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"
#include "reader/sle4442.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

// Length ReadPassword4428 demands of the answer; verifying and changing the password do not use
// it.
constexpr std::size_t kPassword4428 = 2;

// 65535, the limit for an address and for a length alike.
constexpr std::size_t kLargestField = std::numeric_limits<uint16_t>::max();

// A number the 16-bit fields cannot carry would be cut and reach another
// part of the card (0x10020 would land on 0x0020); such calls are refused
// before anything is sent.
int32_t checkRange(uint32_t address, std::size_t length) {
    // Each value is tested on its own: 0xFFFF passes, while 0x10000 in either one refuses the
    // call.
    return address > kLargestField || length > kLargestField ? ErrAddressRange : ResultOk;
}

// Four bytes: address 0x0120 with length 16 becomes 01 20 00 10. The casts lose nothing only
// because both callers run checkRange first.
Bytes rangeRequest(uint32_t address, std::size_t length) {
    Bytes request;
    appendBe16(request, static_cast<uint16_t>(address));
    appendBe16(request, static_cast<uint16_t>(length));
    return request;
}

// Returns the exchange's result, not a byte count, and does not compare the answer's size with the
// requested length; a caller that depends on the size checks it itself, as PRead4442 does.
int32_t readRange(Reader& reader, uint32_t code, uint32_t address, uint32_t length, Bytes& data) {
    if (const int32_t check = checkRange(address, length); check < 0) return check;
    return rpdevice::Fetch(reader, code, rangeRequest(address, length), data);
}

// The length field describes the data that follows it.
int32_t writeRange(Reader& reader, uint32_t code, uint32_t address, const Bytes& data) {
    // The check takes the full size_t length, before rangeRequest narrows it to 16 bits.
    if (const int32_t check = checkRange(address, data.size()); check < 0) return check;
    Bytes request = rangeRequest(address, data.size());
    // Writing AA BB at 0x0020 sends 00 20 00 02 AA BB.
    request.insert(request.end(), data.begin(), data.end());
    return rpdevice::SendOnly(reader, code, std::move(request));
}

// The answer goes to a local first, so out changes only when the length is exactly right. A longer
// answer is refused just like a shorter one, and success returns size instead of the exchange's
// result.
int32_t readExactly(Reader& reader, uint32_t code, std::size_t size, Bytes& out) {
    Bytes answer;
    const int32_t result = rpdevice::Fetch(reader, code, {}, answer);
    if (result < 0) return result;
    if (answer.size() != size) return ErrDataLength;
    out = std::move(answer);
    return static_cast<int32_t>(size);
}

// Hands over the first byte as a plain number from 0 to 255, without interpreting it; an empty
// answer leaves counter as it was.
int32_t readCounter(Reader& reader, uint32_t code, int32_t& counter) {
    Bytes answer;
    const int32_t result = rpdevice::Fetch(reader, code, {}, answer);
    if (result < 0) return result;
    if (answer.empty()) return ErrFrameFormat;
    counter = answer[0];
    return result;
}

}  // namespace

// No other method here sends this selection, so choosing the card type is left to the caller.
int32_t ReaderRP::SelectMemoryCard(uint8_t type) { return rpdevice::SendOnly(*this, rp::kSelectMemoryCard, {type}); }

int32_t ReaderRP::Read4442(uint32_t address, uint32_t length, Bytes& data) {
    return readRange(*this, rp::kRead4442, address, length, data);
}

int32_t ReaderRP::Write4442(uint32_t address, const Bytes& data) {
    return writeRange(*this, rp::kWrite4442, address, data);
}

int32_t ReaderRP::PRead4442(uint32_t address, uint32_t length, Bytes& data) {
    Bytes answer;
    const int32_t result = readRange(*this, rp::kPRead4442, address, length, answer);
    if (result < 0) return result;
    // The size must be that of the complete protection data, whatever length was asked for. It is
    // checked before ProtectionBits converts the bytes, and data is replaced only after that.
    if (answer.size() != sle4442::kProtectionBytes) return ErrDataLength;
    data = sle4442::ProtectionBits(answer);
    return result;
}

// Same record as Write4442; the command code alone makes it the protected variant.
int32_t ReaderRP::PWrite4442(uint32_t address, const Bytes& data) {
    return writeRange(*this, rp::kPWrite4442, address, data);
}

// The password bytes form the whole request, with no address or length in front.
int32_t ReaderRP::VerifyPassword4442(const Bytes& password) {
    return rpdevice::SendOnly(*this, rp::kVerifyPassword4442, password);
}

// Success returns the password's length, not the exchange's result.
int32_t ReaderRP::ReadPassword4442(Bytes& password) {
    return readExactly(*this, rp::kReadPassword4442, sle4442::kPasswordBytes, password);
}

int32_t ReaderRP::ChangePassword4442(const Bytes& password) {
    return rpdevice::SendOnly(*this, rp::kChangePassword4442, password);
}

int32_t ReaderRP::GetErrorCounter4442(int32_t& counter) {
    return readCounter(*this, rp::kGetErrorCounter4442, counter);
}

int32_t ReaderRP::Read4428(uint32_t address, uint32_t length, Bytes& data) {
    return readRange(*this, rp::kRead4428, address, length, data);
}

int32_t ReaderRP::Write4428(uint32_t address, const Bytes& data) {
    return writeRange(*this, rp::kWrite4428, address, data);
}

// The answer reaches the caller unconverted, unlike that of PRead4442.
int32_t ReaderRP::PReadData4428(uint32_t address, uint32_t length, Bytes& data) {
    return readRange(*this, rp::kPReadData4428, address, length, data);
}

int32_t ReaderRP::PWrite4428(uint32_t address, const Bytes& data) {
    return writeRange(*this, rp::kPWrite4428, address, data);
}

// Differs from PWrite4428 in the command code only; address, length and data are laid out alike.
int32_t ReaderRP::PWriteData4428(uint32_t address, const Bytes& data) {
    return writeRange(*this, rp::kPWriteData4428, address, data);
}

int32_t ReaderRP::VerifyPassword4428(const Bytes& password) {
    return rpdevice::SendOnly(*this, rp::kVerifyPassword4428, password);
}

int32_t ReaderRP::ReadPassword4428(Bytes& password) {
    return readExactly(*this, rp::kReadPassword4428, kPassword4428, password);
}

int32_t ReaderRP::ChangePassword4428(const Bytes& password) {
    return rpdevice::SendOnly(*this, rp::kChangePassword4428, password);
}

int32_t ReaderRP::GetErrorCounter4428(int32_t& counter) {
    return readCounter(*this, rp::kGetErrorCounter4428, counter);
}

// The device tells the 24Cxx sizes apart by itself; the chip byte is the
// older generation's business.
int32_t ReaderRP::Read24CXX(uint32_t address, uint32_t length, Bytes& data, uint8_t) {
    return readRange(*this, rp::kRead24CXX, address, length, data);
}

// All data goes out in one command; no splitting along the chip's pages happens here.
int32_t ReaderRP::Write24CXX(uint32_t address, const Bytes& data, uint8_t) {
    return writeRange(*this, rp::kWrite24CXX, address, data);
}

}  // namespace zt::reader
