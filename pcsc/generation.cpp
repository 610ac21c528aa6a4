#include "generation.h"

namespace zt::pcsc {
namespace {

// Both generations: the user's card, the field, then the SAMs in the order
// of the legacy SAM numbers 1, 2, ... (seats 2 to 5, then on RP readers the
// seat that SAM number 5 reaches).
constexpr SlotSeat kRpSlots[] = {
    {SlotKind::Contact, 0}, {SlotKind::Field, kNoSeat}, {SlotKind::Sam, 2}, {SlotKind::Sam, 3},
    {SlotKind::Sam, 4},     {SlotKind::Sam, 5},      {SlotKind::Sam, 1},
};

// On DP readers seat 1 is the field, so SAM number 5 has no seat; seats 2
// to 5 are the device's SAM seats 1 to 4. (pcscd serves 16 slots in all:
// an RP and a DP reader fit with room to spare.)
constexpr SlotSeat kDpSlots[] = {
    {SlotKind::Contact, 0}, {SlotKind::Field, 1}, {SlotKind::Sam, 2},
    {SlotKind::Sam, 3},     {SlotKind::Sam, 4},   {SlotKind::Sam, 5},
};

// RP readers run the card protocol themselves; a DP contact block has a
// one-byte LEN, and the card's answer block holds the status word too.
constexpr Generation kRp = {"RP reader", kRpSlots, kShortApduIn, kShortApduOut,
                            StatusRead::PresenceByte, false, 0x52, 0, 1, kNoSeat};
constexpr Generation kDp = {"DP reader", kDpSlots, 255, 254, StatusRead::SeatState, true, 0x01, 0, 4, 1};

}  // namespace

const Generation& GenerationOf(const reader::Reader& reader) { return reader.IsReaderDP() ? kDp : kRp; }

}  // namespace zt::pcsc
