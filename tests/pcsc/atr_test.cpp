/*
 * Checks byte by byte how an ATR is built for contactless cards, which have none of their own, and
 * how the ATR of a contact card is read. A SAK leads to a card type; a storage card then gets a
 * fixed ATR by its kind, while an ISO 14443-4 card gets one made from the historical bytes of its
 * ATS. The tests call plain functions and share no state.
 */
#include <gtest/gtest.h>

#include "atr.h"

namespace zt::pcsc {
namespace {

TEST(ContactlessAtr, StorageCardsCarryTheirCardName) {
    // T0 8F announces TD1 and fifteen historical bytes. The last byte is the XOR of what follows
    // 3B, so the card name's 01 against 02 below also turns 6A into 69.
    EXPECT_EQ(StorageCardAtr(StorageKind::MifareClassic1K),
              (Bytes{0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03, 0x00, 0x01, 0x00,
                     0x00, 0x00, 0x00, 0x6A}));
    EXPECT_EQ(StorageCardAtr(StorageKind::MifareClassic4K),
              (Bytes{0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03, 0x00, 0x02, 0x00,
                     0x00, 0x00, 0x00, 0x69}));
}

TEST(ContactlessAtr, Iso14443_4CardsGiveTheHistoricalBytesOfTheirAts) {
    // T0 75: TA1, TB1 and TC1 follow, then one historical byte.
    const Bytes ats = {0x06, 0x75, 0x77, 0x81, 0x02, 0x80};
    EXPECT_EQ(AtsHistoricalBytes(ats), (Bytes{0x80}));
    EXPECT_EQ(Iso14443_4Atr(AtsHistoricalBytes(ats)), (Bytes{0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}));
    // No interface bytes: everything after T0 is historical.
    EXPECT_EQ(AtsHistoricalBytes(Bytes{0x04, 0x00, 0xAB, 0xCD}), (Bytes{0xAB, 0xCD}));
}

TEST(ContactlessAtr, AnAtsWithoutHistoricalBytesOrCutShortGivesNone) {
    // 78 announces three interface bytes, which use up the five bytes that the length counts.
    EXPECT_TRUE(AtsHistoricalBytes(Bytes{0x05, 0x78, 0x80, 0x70, 0x02}).empty());
    EXPECT_TRUE(AtsHistoricalBytes(Bytes{0x06, 0x70, 0x77}).empty());  // announces more than it holds
    EXPECT_TRUE(AtsHistoricalBytes(Bytes{0x01}).empty());
    EXPECT_TRUE(AtsHistoricalBytes(Bytes{}).empty());
    EXPECT_EQ(Iso14443_4Atr({}), (Bytes{0x3B, 0x80, 0x80, 0x01, 0x01}));
}

TEST(ContactlessAtr, AtMostFifteenHistoricalBytes) {
    const Bytes atr = Iso14443_4Atr(Bytes(20, 0x41));
    // Four bytes of header, fifteen of the twenty given, and the check byte; T0 has four bits for
    // the count.
    ASSERT_EQ(atr.size(), 4u + 15u + 1u);
    EXPECT_EQ(atr[1], 0x8F);
}

TEST(ContactlessAtr, SakTellsTheCardType) {
    EXPECT_EQ(CardTypeOfSak(0x08)->storage, StorageKind::MifareClassic1K);
    EXPECT_EQ(CardTypeOfSak(0x18)->storage, StorageKind::MifareClassic4K);
    EXPECT_TRUE(CardTypeOfSak(0x20)->iso14443_4);
    EXPECT_FALSE(CardTypeOfSak(0x00).has_value());
}

struct ProtocolCase {
    const char* name;
    Bytes atr;
    uint32_t offered;
};

TEST(ContactAtr, OfferedProtocols) {
    const ProtocolCase cases[] = {
        {"no TD1 means T=0", {0x3B, 0x02, 0x14, 0x50}, kProtocolT0},
        {"T=0 then T=1", {0x3B, 0x80, 0x80, 0x01, 0x01}, kProtocolT0 | kProtocolT1},
        {"T=1 only", {0x3B, 0x80, 0x81, 0x31, 0xFE, 0x45, 0x00}, kProtocolT1},
        {"TA1 TB1 TC1 before TD1", {0x3B, 0xF0, 0x11, 0x00, 0xFF, 0x81, 0x31, 0xFE, 0x45}, kProtocolT1},
        {"TD1 missing", {0x3B, 0x80}, 0},
        {"TA2 missing", {0x3B, 0x80, 0x91}, 0},
        {"too short", {0x3B}, 0},
    };
    for (const ProtocolCase& c : cases) EXPECT_EQ(OfferedProtocols(c.atr), c.offered) << c.name;
}

TEST(MifareLayout, SectorOfBlock) {
    EXPECT_EQ(SectorOfBlock(0), 0u);
    EXPECT_EQ(SectorOfBlock(7), 1u);
    // Sectors have four blocks up to block 127 and sixteen from there: 255 is 32 + 127 / 16 = 39.
    EXPECT_EQ(SectorOfBlock(127), 31u);
    EXPECT_EQ(SectorOfBlock(128), 32u);
    EXPECT_EQ(SectorOfBlock(255), 39u);
}

}  // namespace
}  // namespace zt::pcsc
