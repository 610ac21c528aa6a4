/*
 * Drives one contact seat through the reader's smart card calls, keeping the ATR of the last
 * successful reset. APDUs and protocol checks succeed only after a power-up, until a power-down, a
 * failed power-up or a status look that finds no card. Presence comes from the reader's card
 * status, or for a SAM from a trial reset.
 */
#include "contact_seat.h"

#include "atr.h"

namespace zt::pcsc {
namespace {

constexpr std::size_t kShortestApdu = 4;
constexpr auto kSamProbeInterval = std::chrono::seconds(2);
constexpr int32_t kCardInContactSeat = 0x01;  // of the RP reader's presence byte

}  // namespace

ContactSeat::ContactSeat(reader::Reader& reader, const Generation& generation, SlotSeat seat)
    : reader_(reader), generation_(generation), seat_(seat) {}

int32_t ContactSeat::PowerUp(Bytes& atr) {
    powered_ = false;
    atr_.clear();
    Bytes answer;
    const int32_t result = reader_.SmartCardReset(seat_.seat, answer);
    if (result < 0) return result;
    if (answer.empty() || answer.size() > kMostAtrBytes) return ErrDataLength;
    powered_ = true;
    atr_ = answer;
    atr = std::move(answer);
    return ResultOk;
}

int32_t ContactSeat::PowerDown() {
    powered_ = false;
    atr_.clear();
    const int32_t result = reader_.SmartCardPowerDown(seat_.seat);
    return result < 0 ? result : ResultOk;
}

bool ContactSeat::AcceptsProtocol(uint32_t protocol) const {
    // Each requested bit must be offered: for an ATR offering T=0 alone, 0x01 passes, but 0x03
    // masks to 0x01 and is refused.
    return powered_ && (OfferedProtocols(atr_) & protocol) == protocol;
}

int32_t ContactSeat::Transmit(ByteView apdu, std::size_t room, Bytes& response) {
    if (!powered_) return ErrCardNotPowered;
    if (apdu.size() < kShortestApdu || apdu.size() > MostApduIn()) return ErrDataLength;
    Bytes answer;
    const int32_t result = reader_.SmartCardCommand(seat_.seat, Bytes(apdu.begin(), apdu.end()), answer);
    if (result < 0) return result;
    if (answer.size() < 2 || answer.size() > generation_.mostApduOut) return ErrFrameFormat;
    // The card has already run the command by now, so this error does not mean that nothing
    // happened.
    if (answer.size() > room) return ErrBufferOverflow;
    response = std::move(answer);
    return ResultOk;
}

Presence ContactSeat::Look() {
    return seat_.kind == SlotKind::Sam ? probeSam() : lookAtStatus();
}

Presence ContactSeat::lookAtStatus() {
    int32_t status = 0;
    if (reader_.GetCardStatus(seat_.seat, status) < 0) return Presence::Failed;
    const bool card = generation_.status == StatusRead::PresenceByte ? (status & kCardInContactSeat) != 0 : status > 0;
    if (!card) {
        powered_ = false;
        atr_.clear();
    }
    return card ? Presence::Present : Presence::Absent;
}

Presence ContactSeat::probeSam() {
    // A powered SAM is reported present unasked, since a trial reset would end the session in
    // progress.
    if (powered_) return Presence::Present;
    const auto now = std::chrono::steady_clock::now();
    // Looks less than two seconds after a probe repeat its result; probed_ lets the first one
    // through whatever the clock reads.
    if (probed_ && now - lastProbe_ < kSamProbeInterval) return lastProbeResult_;
    probed_ = true;
    lastProbe_ = now;
    Bytes atr;
    if (reader_.SmartCardReset(seat_.seat, atr) < 0) {
        lastProbeResult_ = Presence::Absent;
    } else {
        // Powered down again so that the seat matches powered_, which is still false here.
        reader_.SmartCardPowerDown(seat_.seat);
        lastProbeResult_ = Presence::Present;
    }
    return lastProbeResult_;
}

}  // namespace zt::pcsc
