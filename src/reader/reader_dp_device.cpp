// DP device operations of one command each: identity, beeper, voice, card
// presence, and the reader power-on and serial-number write of the legacy
// exports.
#include <algorithm>
#include <array>
#include <utility>

#include "command/dp_codes.h"
#include "reader/reader_dp.h"
#include "reader/reader_dp_support.h"

namespace zt::reader {
namespace {

namespace dp = command::dp;
using dpdevice::SendOnly;

const Bytes kSerialNumberRequest = {dp::kReaderUnit, 0x00, 0x00, 0x01, 0x90, 0x00, 0x10};
const Bytes kSerialNumberWrite = {dp::kReaderUnit, 0x00, 0x00, 0x01, 0x90};
constexpr std::size_t kSerialNumberLength = 16;

// The voice the device plays for voice number 2; every other number plays the other one.
constexpr uint8_t kSecondVoice = 2;

// Results with which the card-status command still delivers its byte.
constexpr std::array<int32_t, 3> kStatusDelivered{ResultOk, dp::kErrNoCardData, dp::kErrCardStatus137};

// The two bits of the card-status byte that describe one seat: the card bit
// alone gives state 1, both bits give state 2.
struct SeatBits {
    uint8_t card;
    uint8_t second;
};
constexpr SeatBits kSeat0Bits{0x01, 0x10};
constexpr SeatBits kOtherSeatBits{0x02, 0x20};

int32_t seatState(uint16_t status, SeatBits bits) {
    if (!(status & bits.card)) return 0;
    return (status & bits.second) ? 2 : 1;
}

}  // namespace

int32_t ReaderDP::GetHardwareVer(std::string& text) {
    return dpdevice::FetchText(*this, dp::kGetHardwareVer, dp::versionRequest(), text);
}

int32_t ReaderDP::GetSerialNumber(std::string& text) {
    return dpdevice::FetchText(*this, dp::kGetSerialNumber, kSerialNumberRequest, text);
}

int32_t ReaderDP::Beep(uint8_t, uint8_t, uint8_t time) {
    return SendOnly(*this, dp::kBeep, dp::unitRequest(dp::kReaderUnit, Bytes{0x00, time}));
}

int32_t ReaderDP::VoiceControl(uint8_t voice) {
    const uint8_t played = voice == kSecondVoice ? 1 : 0;
    return SendOnly(*this, dp::kVoice, dp::unitRequest(dp::kReaderUnit, Bytes{played}));
}

int32_t ReaderDP::LegacyGetStatus(uint16_t& status) {
    dpdevice::Answer answer = dpdevice::Send(*this, dp::kCardStatus, dp::unitRequest(dp::kReaderUnit));
    if (std::ranges::find(kStatusDelivered, answer.result) == kStatusDelivered.end())
        return dpdevice::UnlessUnwritten(answer.result);
    status = answer.data.empty() ? 0 : answer.data[0];
    return ResultOk;
}

int32_t ReaderDP::GetCardStatus(uint8_t seat, int32_t& state) {
    uint16_t status = 0;
    const int32_t result = LegacyGetStatus(status);
    if (result < 0) return result;
    state = seatState(status, seat == 0 ? kSeat0Bits : kOtherSeatBits);
    return ResultOk;
}

int32_t ReaderDP::LegacyTurnOn() { return SendOnly(*this, dp::kTurnOn, dp::unitRequest(dp::kReaderUnit)); }

int32_t ReaderDP::LegacyWriteSerialNumber(const std::string& serial) {
    if (serial.size() != kSerialNumberLength) return ErrDataLength;
    Bytes request = kSerialNumberWrite;
    request.insert(request.end(), serial.begin(), serial.end());
    return SendOnly(*this, dp::kWriteSerialNumber, std::move(request));
}

}  // namespace zt::reader
