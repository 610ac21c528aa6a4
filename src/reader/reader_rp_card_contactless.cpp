// RP contactless cards: ISO 14443 Type A activation and halt, Type B request,
// ATTRIB and halt, and the device's one-call card opening.
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

// OpenCardExt answers SAK, the ATQA high byte first, then the UID.
constexpr std::size_t kOpenCardExtFixed = 3;

}  // namespace

// The three bytes travel in argument order, with no range check here. On success the exchange's
// result gives way to the answer's length, so an empty answer is reported as 0 and not as an
// error.
int32_t ReaderRP::RequestTypeB(uint8_t a, uint8_t b, uint8_t c, Bytes& answer) {
    const int32_t result = rpdevice::Fetch(*this, rp::kRequestTypeB, {a, b, c}, answer);
    if (result < 0) return result;
    return rpdevice::CountOf(answer);
}

// The caller supplies the complete ATTRIB parameters; nothing is added to them or checked here.
int32_t ReaderRP::TypeBAttrib(const Bytes& request, Bytes& answer) {
    const int32_t result = rpdevice::Fetch(*this, rp::kTypeBAttrib, request, answer);
    if (result < 0) return result;
    return rpdevice::CountOf(answer);
}

int32_t ReaderRP::HaltTypeB() { return rpdevice::SendOnly(*this, rp::kHaltTypeB); }

int32_t ReaderRP::OpenCardExt(uint8_t mode, Bytes& uid, uint16_t& tagType, uint8_t& sak) {
    Bytes answer;
    const int32_t result = rpdevice::Fetch(*this, rp::kOpenCardExt, {mode}, answer);
    if (result < 0) return result;
    // Guards the fixed indexes below. Exactly three bytes pass and give an empty UID with a result
    // of 0.
    if (answer.size() < kOpenCardExtFixed) return ErrFrameFormat;
    sak = answer[0];
    // An answer of 08 00 04 and four UID bytes gives SAK 0x08, tag type 0x0004 and a result of 4.
    tagType = readBe16(answer, 1);
    uid.assign(answer.begin() + kOpenCardExtFixed, answer.end());
    return rpdevice::CountOf(uid);
}

// The whole answer is the UID here; SAK and ATQA come only from OpenCardExt.
int32_t ReaderRP::OpenCard(uint8_t mode, Bytes& uid) {
    const int32_t result = rpdevice::Fetch(*this, rp::kOpenCard, {mode}, uid);
    if (result < 0) return result;
    return rpdevice::CountOf(uid);
}

int32_t ReaderRP::Halt() { return rpdevice::SendOnly(*this, rp::kHalt); }

// Unlike OpenCardExt, the request answers the ATQA low byte first.
int32_t ReaderRP::Request(uint8_t mode, uint16_t& tagType) {
    Bytes answer;
    const int32_t result = rpdevice::Fetch(*this, rp::kRequest, {mode}, answer);
    if (result < 0) return result;
    if (answer.size() < 2) return ErrFrameFormat;
    // The bytes 04 00 give 0x0004, the same value OpenCardExt reads from 00 04.
    tagType = readLe16(answer, 0);
    return result;
}

// Returns the exchange's result and not the UID's length, so callers take that from uid, which an
// empty answer leaves unchanged.
int32_t ReaderRP::Anticoll(Bytes& uid) {
    Bytes answer;
    const int32_t result = rpdevice::Fetch(*this, rp::kAnticoll, {}, answer);
    if (result < 0) return result;
    if (answer.empty()) return ErrFrameFormat;
    uid = std::move(answer);
    return result;
}

int32_t ReaderRP::Select(const Bytes& uid, uint8_t& sak) {
    Bytes answer;
    const int32_t result = rpdevice::Fetch(*this, rp::kSelect, uid, answer);
    if (result < 0) return result;
    if (answer.empty()) return ErrFrameFormat;
    // Only the first byte is used; any that follow are ignored.
    sak = answer[0];
    return result;
}

// Unlike Anticoll, an empty answer counts as success, with a result of 0.
int32_t ReaderRP::Rats(Bytes& ats) {
    const int32_t result = rpdevice::Fetch(*this, rp::kRats, {}, ats);
    if (result < 0) return result;
    return rpdevice::CountOf(ats);
}

}  // namespace zt::reader
