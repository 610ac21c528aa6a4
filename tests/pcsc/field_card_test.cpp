// The contactless slot and its pseudo-APDUs against a scripted reader.
#include <gtest/gtest.h>

#include "field_card.h"
#include "pcsc/scripted_reader.h"

namespace zt::pcsc {
namespace {

using testing::ScriptedReader;


// A field card on an RP reader unless told otherwise. The reader is declared before the card
// because the card is constructed from it, and members are initialised in that order.
class FieldCardTest : public ::testing::Test {
protected:
    explicit FieldCardTest(bool dp = false) : reader_(dp), card_(reader_, GenerationOf(reader_)) {}

    // Has to run before pseudo-APDUs are sent; without it Transmit gives ErrCardNotPowered.
    void powerUp() {
        Bytes atr;
        ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    }
    // Expects the transmission to succeed even where the card's answer is a refusal: pseudo-APDU
    // errors come back as status words in the response. Tests that expect an error code call
    // Transmit themselves. 258 is room for 256 bytes and the status word.
    Bytes send(const Bytes& apdu) {
        Bytes response;
        EXPECT_EQ(card_.Transmit(apdu, 258, response), ResultOk);
        return response;
    }
    // Loads the key FF FF FF FF FF FF as number 0, then authenticates the block with it. The five
    // data bytes are version 1, the block number in two bytes, the key type and the key number.
    void loadAndAuthenticate(uint8_t block, uint8_t keyType = kKeyTypeA) {
        ASSERT_EQ(send({0xFF, 0x82, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusWord(kSwOk));
        ASSERT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, block, keyType, 0x00}), StatusWord(kSwOk));
    }

    ScriptedReader reader_;
    FieldCard card_;
};

// The same fixture on a DP reader; TEST_F needs a default constructor, hence a class of its own.
class DpFieldCardTest : public FieldCardTest {
protected:
    DpFieldCardTest() : FieldCardTest(true) {}
};

TEST_F(FieldCardTest, PowerUpGivesTheStorageAtrByTheSak) {
    Bytes atr;
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, StorageCardAtr(StorageKind::MifareClassic1K));
    EXPECT_EQ(card_.Atr(), atr);
    reader_.field.sak = 0x18;
    // Each power-up reads the SAK anew, so a changed card gets a new ATR in place of the old one.
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, StorageCardAtr(StorageKind::MifareClassic4K));
    EXPECT_TRUE(card_.AcceptsProtocol(kProtocolT1));
    // The ATR's bytes 80 01 name T=0 as well as T=1, yet the slot takes T=1 alone; the answer
    // cannot come from OfferedProtocols.
    EXPECT_FALSE(card_.AcceptsProtocol(kProtocolT0));
}

TEST_F(FieldCardTest, AnUnknownCardOrNoCardDoesNotPowerUp) {
    Bytes atr;
    reader_.field.sak = 0x00;
    EXPECT_LT(card_.PowerUp(atr), 0);
    // Back to a known card, so that the next failure can come from the activation alone.
    reader_.field.sak = 0x08;
    reader_.field.activation = ErrNoCard;
    EXPECT_EQ(card_.PowerUp(atr), ErrNoCard);
    EXPECT_TRUE(card_.Atr().empty());
    Bytes response;
    EXPECT_EQ(card_.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 258, response), ErrCardNotPowered);
}

TEST_F(FieldCardTest, GetDataGivesTheUid) {
    powerUp();
    // Le 0 asks for the whole UID and 4 is its exact length; with 2 the answer is 6C and the right
    // length, without any data.
    EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x00}), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
    EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x04}), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
    EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x02}), (Bytes{0x6C, 0x04}));
    // A Mifare Classic card has no historical bytes.
    EXPECT_EQ(send({0xFF, 0xCA, 0x01, 0x00, 0x00}), StatusWord(kSwNotSupported));
}

TEST_F(FieldCardTest, Iso14443_4CardGivesItsHistoricalBytesAndNoBlocks) {
    reader_.field.sak = 0x20;
    reader_.field.ats = {0x06, 0x75, 0x77, 0x81, 0x02, 0x80};
    Bytes atr;
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, (Bytes{0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}));
    EXPECT_EQ(send({0xFF, 0xCA, 0x01, 0x00, 0x00}), (Bytes{0x80, 0x90, 0x00}));
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotSupported));
    // RP readers have no seat for the field card's APDUs.
    Bytes response;
    // Not a pseudo-APDU, and this card would understand it, so the refusal is an error code of the
    // driver and not a status word that might pass for the card's own.
    EXPECT_EQ(card_.Transmit(Bytes{0x00, 0xA4, 0x04, 0x00, 0x00}, 258, response), ErrCommandUnsupported);
}

TEST_F(FieldCardTest, ReadAndUpdateAfterAuthentication) {
    powerUp();
    reader_.field.blocks[5] = Bytes(16, 0xA5);
    // Authentication holds for a whole sector: block 4 opens blocks 4 to 7 of sector 1, so 5 can
    // be read and 6 written.
    loadAndAuthenticate(4);
    EXPECT_EQ(reader_.authenticated, 1);
    Bytes expected(16, 0xA5);
    expected.push_back(0x90);
    expected.push_back(0x00);
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x05, 0x10}), expected);

    Bytes update = {0xFF, 0xD6, 0x00, 0x06, 0x10};
    update.insert(update.end(), 16, 0x3C);
    EXPECT_EQ(send(update), StatusWord(kSwOk));
    // Looks into the scripted card itself, since a status of 90 00 alone would not prove that the
    // data arrived.
    EXPECT_EQ(reader_.field.blocks[6], Bytes(16, 0x3C));
}

TEST_F(FieldCardTest, BlocksOutsideTheAuthenticatedSectorAreRefusedWithoutAsking) {
    powerUp();
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    loadAndAuthenticate(4);
    // Blocks 8 and 0 lie in sectors 2 and 0, on both sides of the open sector 1. The unchanged
    // call count shows that the card object refuses them from its own record.
    const int before = reader_.AllCalls();
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x08, 0x10}), StatusWord(kSwNotAuthenticated));
    Bytes update = {0xFF, 0xD6, 0x00, 0x00, 0x10};
    update.insert(update.end(), 16, 0x00);
    EXPECT_EQ(send(update), StatusWord(kSwNotAuthenticated));
    EXPECT_EQ(reader_.AllCalls(), before);
}

TEST_F(FieldCardTest, AWrongKeyIsRefusedAndTheCardIsActivatedAgain) {
    powerUp();
    // Stored under number 1, so that number 0 stays free for the right key later on.
    ASSERT_EQ(send({0xFF, 0x82, 0x00, 0x01, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), StatusWord(kSwOk));
    const int activations = reader_.Calls("OpenCardExt");
    EXPECT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x60, 0x01}), StatusWord(kSwRefused));
    // A Mifare Classic card stops answering after a failed authentication until it is selected
    // again, so the refusal has to include one new activation.
    EXPECT_EQ(reader_.Calls("OpenCardExt"), activations + 1);
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    // The right key works at once, and the card is still there.
    loadAndAuthenticate(4);
    EXPECT_EQ(card_.Look(), Presence::Present);
}

TEST_F(FieldCardTest, AuthenticationNeedsALoadedKeyAndABlockOfTheCard) {
    powerUp();
    // Key number 7 was not loaded. The next line tries to load into 20 hex, which is outside the
    // accepted key numbers.
    EXPECT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x60, 0x07}), StatusWord(kSwRefused));
    EXPECT_EQ(send({0xFF, 0x82, 0x00, 0x20, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusWord(kSwRefused));
    // With a valid key in place, the refusal below can only be due to the block: 40 hex is 64, and
    // a 1K card ends at 63.
    ASSERT_EQ(send({0xFF, 0x82, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusWord(kSwOk));
    EXPECT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x40, 0x60, 0x00}), StatusWord(kSwRefused));  // 1K: 64 blocks
    EXPECT_EQ(reader_.Calls("MifareAuth"), 0);
}

// A command and the status word it must get, without any data before it.
struct LengthCase {
    const char* name;
    Bytes apdu;
    uint16_t sw;
};

TEST_F(FieldCardTest, MalformedPseudoApdus) {
    powerUp();
    // Nothing is loaded or authenticated here, so the cases also fix the order of checks: a read
    // of 15 bytes gets the wrong-length status, not the one for missing authentication, and a bad
    // key type is reported before the missing key.
    const LengthCase cases[] = {
        {"get data without Le", {0xFF, 0xCA, 0x00, 0x00}, kSwWrongLength},
        {"get data with a byte too many", {0xFF, 0xCA, 0x00, 0x00, 0x00, 0x00}, kSwWrongLength},
        {"get data of another kind", {0xFF, 0xCA, 0x02, 0x00, 0x00}, kSwNotSupported},
        {"load key of five bytes", {0xFF, 0x82, 0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05}, kSwWrongLength},
        {"load key with Lc off", {0xFF, 0x82, 0x00, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, kSwWrongLength},
        {"non-volatile key", {0xFF, 0x82, 0x20, 0x00, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, kSwNotSupported},
        {"authenticate short", {0xFF, 0x86, 0x00, 0x00, 0x04, 0x01, 0x00, 0x04, 0x60}, kSwWrongLength},
        {"authenticate version 2", {0xFF, 0x86, 0x00, 0x00, 0x05, 0x02, 0x00, 0x04, 0x60, 0x00}, kSwNotSupported},
        {"authenticate key type 62", {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x62, 0x00}, kSwNotSupported},
        {"read 15 bytes", {0xFF, 0xB0, 0x00, 0x04, 0x0F}, kSwWrongLength},
        {"update with 15 bytes", {0xFF, 0xD6, 0x00, 0x04, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         kSwWrongLength},
        {"unknown instruction", {0xFF, 0x00, 0x00, 0x00, 0x00}, kSwNotSupported},
        {"header cut short", {0xFF, 0xCA, 0x00}, kSwWrongLength},
        {"not a pseudo-APDU", {0x00, 0xA4, 0x04, 0x00, 0x00}, kSwNotSupported},
    };
    for (const LengthCase& c : cases) EXPECT_EQ(send(c.apdu), StatusWord(c.sw)) << c.name;
}

TEST_F(FieldCardTest, APoweredCardIsPresentWithoutAskingTheReader) {
    powerUp();
    const int before = reader_.AllCalls();
    // While powered, the card's presence is taken from the object's state; a removal comes to
    // light through a failed exchange, as the next tests show.
    EXPECT_EQ(card_.Look(), Presence::Present);
    EXPECT_EQ(reader_.AllCalls(), before);
}

TEST_F(FieldCardTest, ACardGoneDuringAnExchangeIsAbsentOnceThenLookedFor) {
    powerUp();
    loadAndAuthenticate(4);
    // The failed read makes the card object try a new activation; with this result that fails too,
    // and the card counts as lost.
    reader_.field.activation = ErrNoCard;
    reader_.authenticated = -1;  // the card left the field
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    // The loss is reported before the field is asked again. Otherwise a card put back quickly
    // would hide the removal.
    EXPECT_EQ(card_.Look(), Presence::Absent);
    EXPECT_TRUE(card_.Atr().empty());
    reader_.field.request = ErrNoCard;
    EXPECT_EQ(card_.Look(), Presence::Absent);
    reader_.field.request = ResultOk;
    EXPECT_EQ(card_.Look(), Presence::Present);  // a card is back
    Bytes response;
    // Present is not powered: the card that came back needs a PowerUp of its own.
    EXPECT_EQ(card_.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 258, response), ErrCardNotPowered);
}

TEST_F(FieldCardTest, AnotherCardInItsPlaceIsNotTheSameCard) {
    powerUp();
    loadAndAuthenticate(4);
    // Activation works this time but gives another UID. Carrying on would let a session begun with
    // one card go on with another, so the slot reports the first as gone.
    reader_.field.uid = {0x55, 0x66, 0x77, 0x88};
    reader_.authenticated = -1;
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    EXPECT_EQ(card_.Look(), Presence::Absent);
}

TEST_F(FieldCardTest, AnAnswerLargerThanTheCallersBufferIsRefused) {
    powerUp();
    Bytes response;
    // The UID and status word take six bytes, one more than the room given; nothing is returned in
    // part.
    EXPECT_EQ(card_.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 5, response), ErrBufferOverflow);
    EXPECT_TRUE(response.empty());
}

TEST_F(DpFieldCardTest, KeyBTakesTheModeOfTheGeneration) {
    powerUp();
    loadAndAuthenticate(4, kKeyTypeB);
    // The mode number for key B depends on the generation: 4 here, 1 on RP.
    EXPECT_EQ(reader_.lastMode, 4);
}

TEST_F(FieldCardTest, KeyBTakesTheModeOfTheGeneration) {
    powerUp();
    loadAndAuthenticate(4, kKeyTypeB);
    EXPECT_EQ(reader_.lastMode, 1);
    loadAndAuthenticate(4, kKeyTypeA);
    EXPECT_EQ(reader_.lastMode, 0);
}

TEST_F(DpFieldCardTest, Iso14443_4ApdusGoThroughTheFieldSeat) {
    reader_.field.sak = 0x20;
    reader_.field.ats = {0x05, 0x00, 0x41, 0x42, 0x43};
    Bytes atr;
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, Iso14443_4Atr(Bytes{0x41, 0x42, 0x43}));
    reader_.response = {0x6A, 0x82};
    // Unlike RP, a DP reader has a seat for the field card, number 1, so an ordinary APDU is
    // passed on and its answer returned unchanged.
    EXPECT_EQ(send({0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}), (Bytes{0x6A, 0x82}));
    EXPECT_EQ(reader_.lastSeat, 1);
    // A failed exchange loses the card.
    reader_.commandResult = ErrNoResponse;
    Bytes response;
    // The reader's own error comes through, and the lost card then shows as absent.
    EXPECT_EQ(card_.Transmit(Bytes{0x00, 0xB0, 0x00, 0x00, 0x00}, 258, response), ErrNoResponse);
    EXPECT_EQ(card_.Look(), Presence::Absent);
}

TEST_F(DpFieldCardTest, AnUnpoweredFieldIsLookedAtInTheCardStatus) {
    reader_.fieldStatus = 1;
    EXPECT_EQ(card_.Look(), Presence::Present);
    reader_.fieldStatus = 0;
    EXPECT_EQ(card_.Look(), Presence::Absent);
    // DP reads the field from the card status, so no request goes out over the air for an
    // unpowered look.
    EXPECT_EQ(reader_.Calls("Request"), 0);
    reader_.statusResult = ErrNoResponse;
    EXPECT_EQ(card_.Look(), Presence::Failed);
}

TEST_F(FieldCardTest, PowerDownHaltsTheCard) {
    powerUp();
    EXPECT_EQ(card_.PowerDown(), ResultOk);
    // The card is told to halt; clearing the ATR alone would leave it active in the field.
    EXPECT_EQ(reader_.Calls("Halt"), 1);
    EXPECT_TRUE(card_.Atr().empty());
}

}  // namespace
}  // namespace zt::pcsc
