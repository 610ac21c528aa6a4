// A simulated reader filled from command-line words, the ones ztsim takes
// ("--cpu", "0", "--mifare", "11223344", ...): the cards in its seats and in
// its field, identity texts, PIN entries and misbehaviour. Tests describe a
// reader the same way for a ztsim process and for a model in-process.
#pragma once

#include <string>
#include <vector>

#include "card_tray.h"
#include "dp_device.h"
#include "rp_device.h"

namespace zt::sim {

// Throw std::invalid_argument naming the word that is wrong. Answer the
// cards placed, for a card tray.
PlacedCards ConfigureDevice(RpDevice& device, const std::vector<std::string>& words);
PlacedCards ConfigureDevice(DpDevice& device, const std::vector<std::string>& words);

}  // namespace zt::sim
