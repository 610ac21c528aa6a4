// A contact seat: the user's card or a SAM. The reader runs the card's
// protocol itself; the driver checks the short-APDU limits of the
// generation and passes APDUs and status words through unchanged.
#pragma once

#include <chrono>

#include "generation.h"
#include "slot.h"

namespace zt::pcsc {

class ContactSeat : public Slot {
public:
    ContactSeat(reader::Reader& reader, const Generation& generation, SlotSeat seat);

    int32_t PowerUp(Bytes& atr) override;
    int32_t PowerDown() override;
    bool AcceptsProtocol(uint32_t protocol) const override;
    int32_t Transmit(ByteView apdu, std::size_t room, Bytes& response) override;
    Presence Look() override;
    std::size_t MostApduIn() const override { return generation_.mostApduIn; }

private:
    Presence lookAtStatus();
    Presence probeSam();

    reader::Reader& reader_;
    const Generation& generation_;
    SlotSeat seat_;
    bool powered_ = false;
    // SAM seats show in no card status: an unpowered one is tried with a
    // reset now and then.
    std::chrono::steady_clock::time_point lastProbe_{};
    bool probed_ = false;
    Presence lastProbeResult_ = Presence::Absent;
};

}  // namespace zt::pcsc
