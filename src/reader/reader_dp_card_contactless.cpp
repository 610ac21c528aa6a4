// DP contactless Type A cards through the front-end tunnel. An activation
// lists one target and keeps its record; Anticoll, Select and Rats read the
// stored record instead of asking the card again. The record is reader
// state that several threads may reach: it is read and written only under
// the reader lock, held from an activation until its result is delivered.
#include <mutex>

#include "command/dp_codes.h"
#include "protocol/dp_tunnel.h"
#include "reader/reader_dp.h"
#include "reader/reader_dp_support.h"
#include "reader/reader_impl.h"

namespace zt::reader {
namespace {

namespace dp = command::dp;

const Bytes kFieldOff = {0x32, 0x01, 0x00};
const Bytes kListTarget = {0x4A, 0x01, 0x00};
const Bytes kAutomaticRats = {0x12, 0x14};  // the ATS arrives inside the activation answer
const Bytes kRelease = {0x52, 0x01};
const Bytes kDataExchange = {protocol::kFrontEndDataExchange, protocol::kFrontEndTarget};

constexpr uint8_t kFieldOffFirst = 1;

// The list answer: number of targets, target number, then the record.
constexpr std::size_t kTargetCountAt = 0;
constexpr std::size_t kRecordAt = 2;
// The record: ATQA (high byte first), SAK, UID length u, UID, then the ATS
// starting with its length byte.
constexpr std::size_t kAtqaAt = 0;
constexpr std::size_t kSakAt = 2;
constexpr std::size_t kUidLengthAt = 3;
constexpr std::size_t kUidAt = 4;

std::size_t atsOffset(ByteView record) { return kUidAt + record[kUidLengthAt]; }

// A record that holds the UID it announces, and the whole ATS when one starts.
bool holdsWhatItAnnounces(ByteView record) {
    if (record.size() <= kUidLengthAt) return false;
    const std::size_t atsAt = atsOffset(record);
    if (record.size() < atsAt) return false;
    return record.size() == atsAt || record.size() - atsAt >= record[atsAt];
}

int32_t checkListAnswer(ByteView answer) {
    if (answer.size() <= kTargetCountAt) return ErrFrameFormat;
    if (answer[kTargetCountAt] == 0) return ErrNoCardDetected;
    if (answer.size() < kRecordAt || !holdsWhatItAnnounces(answer.subspan(kRecordAt))) return ErrFrameFormat;
    return ResultOk;
}

// The stored record, as far as ATQA and SAK.
int32_t checkRecord(const Bytes& record) {
    if (record.empty()) return dp::kErrNoCardData;
    if (record.size() <= kSakAt) return dp::kErrBadCardData;
    return ResultOk;
}

uint16_t atqaOf(const Bytes& record) { return readBe16(record, kAtqaAt); }

// The ATS of the stored record, its length byte included.
int32_t atsOf(const Bytes& record, Bytes& ats) {
    if (record.empty()) return dp::kErrNoCardData;
    if (!holdsWhatItAnnounces(record)) return ErrFrameFormat;
    const std::size_t atsAt = atsOffset(record);
    if (record.size() == atsAt) return dp::kErrNoAts;
    const auto first = record.begin() + static_cast<std::ptrdiff_t>(atsAt);
    ats.assign(first, first + record[atsAt]);
    return ResultOk;
}

}  // namespace

int32_t ReaderDP::Activate(uint8_t mode) {
    cardUid.clear();
    targetData.clear();
    Bytes answer;
    if (mode == kFieldOffFirst) {
        const int32_t switched = dpdevice::Chip(*this, kFieldOff, answer);
        if (switched != ResultOk) return dpdevice::UnlessUnwritten(switched);
    }
    const int32_t listed = dpdevice::Chip(*this, kListTarget, answer);
    if (listed != ResultOk) return dpdevice::UnlessUnwritten(listed);
    const int32_t checked = checkListAnswer(answer);
    if (checked < 0) return checked;
    targetData.assign(answer.begin() + kRecordAt, answer.end());
    const auto uid = targetData.begin() + kUidAt;
    cardUid.assign(uid, uid + targetData[kUidLengthAt]);
    return ResultOk;
}

int32_t ReaderDP::OpenCard(uint8_t mode, Bytes& uid) {
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());
    const int32_t result = Activate(mode);
    if (result < 0) return result;
    uid = cardUid;
    return rpdevice::CountOf(uid);
}

int32_t ReaderDP::OpenCardExt(uint8_t mode, Bytes& uid, uint16_t& atqa, uint8_t& sak) {
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());
    int32_t result = Activate(mode);
    if (result < 0) return result;
    result = checkRecord(targetData);
    if (result < 0) return result;
    uid = cardUid;
    atqa = atqaOf(targetData);
    sak = targetData[kSakAt];
    return rpdevice::CountOf(uid);
}

int32_t ReaderDP::Request(uint8_t mode, uint16_t& atqa) {
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());
    int32_t result = Activate(mode);
    if (result < 0) return result;
    result = checkRecord(targetData);
    if (result < 0) return result;
    atqa = atqaOf(targetData);
    return ResultOk;
}

int32_t ReaderDP::Anticoll(Bytes& uid) {
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());
    if (cardUid.empty()) return dp::kErrNoCardData;
    uid = cardUid;
    return ResultOk;
}

int32_t ReaderDP::Select(const Bytes&, uint8_t& sak) {
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());
    const int32_t result = checkRecord(targetData);
    if (result < 0) return result;
    sak = targetData[kSakAt];
    return ResultOk;
}

int32_t ReaderDP::Rats(Bytes& ats) {
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());
    return atsOf(targetData, ats);
}

int32_t ReaderDP::Halt() {
    Bytes answer;
    return dpdevice::Chip(*this, kRelease, answer);
}

// The front-end runs RATS itself with the field switched off first, so the
// ATS is the card's answer to reset.
int32_t ReaderDP::ContactlessReset(Bytes& ats) {
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());
    Bytes answer;
    const int32_t set = dpdevice::Chip(*this, kAutomaticRats, answer);
    if (set != ResultOk) return dpdevice::UnlessUnwritten(set);
    const int32_t activated = Activate(kFieldOffFirst);
    if (activated != ResultOk) return activated;
    return atsOf(targetData, ats);
}

int32_t ReaderDP::ContactlessCommand(const Bytes& apdu, Bytes& answer) {
    Bytes commandBytes = kDataExchange;
    commandBytes.insert(commandBytes.end(), apdu.begin(), apdu.end());
    Bytes received;
    const int32_t status = dpdevice::FrontEndStatus(dpdevice::Chip(*this, commandBytes, received), received);
    if (status != ResultOk) return dpdevice::UnlessUnwritten(status);
    answer.assign(received.begin() + 1, received.end());
    return ResultOk;
}

}  // namespace zt::reader
