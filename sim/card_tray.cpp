/*
 * Carries out one insert or remove command on a simulated reader, using the cards it was first
 * given. Both overloads share one template, which differs by device only in how the field is
 * filled. A line is checked completely before a card or the device is touched, so a refused one
 * changes nothing.
 */
#include "card_tray.h"

#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace zt::sim {
namespace {

[[noreturn]] void refuse(const std::string& line) { throw std::invalid_argument("bad card command '" + line + "'"); }

template <class Device>
void placeField(Device& device, const PlacedCards& cards) {
    // Must be decided at compile time, because the two devices' calls take different arguments.
    if constexpr (std::is_same_v<Device, DpDevice>) {
        device.PlaceContactless(cards.mifare, cards.fieldCpu);
    } else {
        device.PlaceContactless(cards.mifare);
    }
}

template <class Device>
void apply(Device& device, const PlacedCards& cards, const std::string& line) {
    std::istringstream words(line);
    std::string verb, where, extra;
    // Exactly two words are accepted; reading a third one successfully is an error.
    if (!(words >> verb >> where) || (words >> extra) || (verb != "remove" && verb != "insert")) refuse(line);
    const bool insert = verb == "insert";
    if (where == "field") {
        if (!cards.mifare) refuse(line);
        // Done for both verbs, so a card loses its power on leaving and comes back unpowered.
        if (cards.fieldCpu) cards.fieldCpu->PowerDown();
        insert ? placeField(device, cards) : device.RemoveContactless();
        return;
    }
    if (where.size() != 1 || where[0] < '0' || where[0] > '7') refuse(line);
    const auto seat = static_cast<uint8_t>(where[0] - '0');
    const std::shared_ptr<CpuCard>& card = cards.cpu[seat];
    if (!card) refuse(line);
    card->PowerDown();
    insert ? device.InsertCpuCard(seat, card) : device.RemoveCpuCard(seat);
}

}  // namespace

void ApplyTrayCommand(RpDevice& device, const PlacedCards& cards, const std::string& line) {
    apply(device, cards, line);
}

void ApplyTrayCommand(DpDevice& device, const PlacedCards& cards, const std::string& line) {
    apply(device, cards, line);
}

}  // namespace zt::sim
