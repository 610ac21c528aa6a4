// The cards a simulated reader was given, kept so that they can be taken
// out of their seats and put back while the reader runs (as a person pulls
// a card and inserts it again). A card put back is the same card, with its
// contents, unpowered.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "cpu_card.h"
#include "dp_device.h"
#include "mifare_classic_card.h"
#include "rp_device.h"

namespace zt::sim {

struct PlacedCards {
    std::array<std::shared_ptr<CpuCard>, 8> cpu;  // by contact seat
    std::shared_ptr<MifareClassicCard> mifare;    // the card in the field
    std::shared_ptr<CpuCard> fieldCpu;            // DP: its APDU side
};

// One line of a control channel: "remove SEAT", "insert SEAT", "remove
// field" or "insert field" (SEAT a contact seat number). Throws
// std::invalid_argument for any other line or a seat that held no card.
void ApplyTrayCommand(RpDevice& device, const PlacedCards& cards, const std::string& line);
void ApplyTrayCommand(DpDevice& device, const PlacedCards& cards, const std::string& line);

}  // namespace zt::sim
