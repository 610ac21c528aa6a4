// ztsim's card moves: only a card the reader was given can be taken out
// and put back; any other line is refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "card_tray.h"
#include "sim_setup.h"

namespace zt::sim {
namespace {

TEST(CardTray, TheCardsGivenAreKept) {
    DpDevice device;
    const PlacedCards cards = ConfigureDevice(device, {"--cpu", "0", "--cpu", "3", "--mifare", "--ats", "0500414243"});
    EXPECT_TRUE(cards.cpu[0]);
    EXPECT_TRUE(cards.cpu[3]);
    EXPECT_FALSE(cards.cpu[1]);
    ASSERT_TRUE(cards.mifare);
    EXPECT_EQ(cards.mifare->Ats(), (Bytes{0x05, 0x00, 0x41, 0x42, 0x43}));
}

TEST(CardTray, RefusedLines) {
    RpDevice device;
    const PlacedCards cards = ConfigureDevice(device, {"--cpu", "0"});
    for (const char* line : {"", "remove", "remove 3", "insert 9", "remove 0 now", "pull 0", "remove field", "insert -1"})
        EXPECT_THROW(ApplyTrayCommand(device, cards, line), std::invalid_argument) << line;
}

}  // namespace
}  // namespace zt::sim
