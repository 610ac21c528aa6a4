// The contactless slot and its pseudo-APDUs against a scripted reader.
#include <gtest/gtest.h>

#include "field_card.h"
#include "pcsc/scripted_reader.h"

namespace zt::pcsc {
namespace {

using testing::ScriptedReader;


// These tests drive a FieldCard against a ScriptedReader whose `field` script says what the card
// answers, and check the answers, the presence reported and the calls the reader received. Most go
// the way an application does: PowerUp, then a key load and an authentication through Transmit,
// then block commands, with Look in between to ask whether the card is still there. The order
// matters, since Transmit is refused before PowerUp and block commands before an authentication.
// Changing the script in mid-test is how a card leaves, changes or falls silent. Derived fixtures
// choose the reader generation and the idle time; the table tests use a PoweredCard for each row,
// so that one row's lost card does not reach the next.
class FieldCardTest : public ::testing::Test {
protected:
    // A card lost while powered is told absent at one look only, unless a
    // test says otherwise.
    explicit FieldCardTest(bool dp = false, FieldTimes times = {.goneShownFor = std::chrono::milliseconds(0)})
        : reader_(dp), card_(reader_, GenerationOf(reader_), times) {}

    // A failing ASSERT here ends only this helper; the calling test runs on with a card that is
    // not powered.
    void powerUp() {
        Bytes atr;
        ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    }
    // A refusal by status word still counts as a successful exchange, hence ResultOk here. Tests
    // that expect an error code call Transmit themselves. The limit of 258 is 256 data bytes and
    // the two status bytes.
    Bytes send(const Bytes& apdu) {
        Bytes response;
        EXPECT_EQ(card_.Transmit(apdu, 258, response), ResultOk);
        return response;
    }
    // Loads a key of six FF bytes into slot 0 and authenticates with it. The five data bytes of
    // the second command are version 1, the block number in two bytes, the key type and the key
    // slot, so its last byte must match the slot loaded above.
    void loadAndAuthenticate(uint8_t block, uint8_t keyType = kKeyTypeA) {
        ASSERT_EQ(send({0xFF, 0x82, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusWord(kSwOk));
        ASSERT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, block, keyType, 0x00}), StatusWord(kSwOk));
    }

    // Has to stay declared before card_, which is constructed from it: members are initialised in
    // the order of declaration.
    ScriptedReader reader_;
    FieldCard card_;
};

class DpFieldCardTest : public FieldCardTest {
protected:
    // Leaves the times at the base fixture's default, so a lost card is reported absent at one
    // look only here too.
    DpFieldCardTest() : FieldCardTest(true) {}
};

// RP readers whose application uses the card all the time, or left it idle.
class BusyFieldCardTest : public FieldCardTest {
protected:
    // An hour never passes within a test, so the card counts as in use throughout. The braces
    // replace the base's whole default argument: goneShownFor falls back to the default of
    // FieldTimes and is not zero here.
    BusyFieldCardTest() : FieldCardTest(false, {.idleBeforeCheck = std::chrono::hours(1)}) {}
};
class IdleFieldCardTest : public FieldCardTest {
protected:
    // With no idle time required, the card is due for a check at the very next look.
    IdleFieldCardTest() : FieldCardTest(false, {.idleBeforeCheck = std::chrono::milliseconds(0)}) {}
};

TEST_F(FieldCardTest, PowerUpGivesTheStorageAtrByTheSak) {
    Bytes atr;
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, StorageCardAtr(StorageKind::MifareClassic1K));
    EXPECT_EQ(card_.Atr(), atr);
    // The second PowerUp follows without a PowerDown and must read the SAK again, not repeat the
    // ATR it already has.
    reader_.field.sak = 0x18;
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, StorageCardAtr(StorageKind::MifareClassic4K));
    EXPECT_TRUE(card_.AcceptsProtocol(kProtocolT1));
    EXPECT_FALSE(card_.AcceptsProtocol(kProtocolT0));
}

// The unknown SAK needs only some negative result, while a missing card must be reported as
// ErrNoCard itself. Neither leaves an ATR behind that would make the card look powered.
TEST_F(FieldCardTest, AnUnknownCardOrNoCardDoesNotPowerUp) {
    Bytes atr;
    reader_.field.sak = 0x00;
    EXPECT_LT(card_.PowerUp(atr), 0);
    reader_.field.sak = 0x08;
    reader_.field.activation = ErrNoCard;
    EXPECT_EQ(card_.PowerUp(atr), ErrNoCard);
    EXPECT_TRUE(card_.Atr().empty());
    Bytes response;
    EXPECT_EQ(card_.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 258, response), ErrCardNotPowered);
}

TEST_F(FieldCardTest, GetDataGivesTheUid) {
    powerUp();
    EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x00}), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
    EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x04}), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
    // Le asks for 2 bytes of a 4-byte UID: the answer is 6C with the right length, 04, and no part
    // of the UID.
    EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x02}), (Bytes{0x6C, 0x04}));
    // A Mifare Classic card has no historical bytes.
    EXPECT_EQ(send({0xFF, 0xCA, 0x01, 0x00, 0x00}), StatusWord(kSwNotSupported));
}

TEST_F(FieldCardTest, Iso14443_4CardGivesItsHistoricalBytesAndNoBlocks) {
    reader_.field.sak = 0x20;
    // The length byte 06 counts itself. 75 announces three interface bytes, 77 81 02, which leaves
    // 80 as the single historical byte.
    reader_.field.ats = {0x06, 0x75, 0x77, 0x81, 0x02, 0x80};
    Bytes atr;
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    // 81 announces one historical byte and a further interface byte, 80 01 are the interface
    // bytes, then comes the historical byte 80. The last byte is the XOR of all after 3B: 81 ^ 80
    // ^ 01 ^ 80 = 80.
    EXPECT_EQ(atr, (Bytes{0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}));
    EXPECT_EQ(send({0xFF, 0xCA, 0x01, 0x00, 0x00}), (Bytes{0x80, 0x90, 0x00}));
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotSupported));
    // RP readers have no seat for the field card's APDUs.
    Bytes response;
    EXPECT_EQ(card_.Transmit(Bytes{0x00, 0xA4, 0x04, 0x00, 0x00}, 258, response), ErrCommandUnsupported);
}

TEST_F(FieldCardTest, ReadAndUpdateAfterAuthentication) {
    powerUp();
    reader_.field.blocks[5] = Bytes(16, 0xA5);
    // Authenticating block 4 opens its whole sector, blocks 4 to 7, so the read of block 5 and the
    // update of block 6 need no further authentication.
    loadAndAuthenticate(4);
    // The script records the sector, not the block: 4 / 4 = 1.
    EXPECT_EQ(reader_.authenticated, 1);
    Bytes expected(16, 0xA5);
    expected.push_back(0x90);
    expected.push_back(0x00);
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x05, 0x10}), expected);

    Bytes update = {0xFF, 0xD6, 0x00, 0x06, 0x10};
    update.insert(update.end(), 16, 0x3C);
    EXPECT_EQ(send(update), StatusWord(kSwOk));
    EXPECT_EQ(reader_.field.blocks[6], Bytes(16, 0x3C));
}

TEST_F(FieldCardTest, BlocksOutsideTheAuthenticatedSectorAreRefusedWithoutAsking) {
    powerUp();
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    loadAndAuthenticate(4);
    // Blocks 8 and 0 lie in sectors 2 and 0, on either side of the authenticated sector 1. The
    // unchanged call count shows that the refusals come from FieldCard's own record of the sector.
    const int before = reader_.AllCalls();
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x08, 0x10}), StatusWord(kSwNotAuthenticated));
    Bytes update = {0xFF, 0xD6, 0x00, 0x00, 0x10};
    update.insert(update.end(), 16, 0x00);
    EXPECT_EQ(send(update), StatusWord(kSwNotAuthenticated));
    EXPECT_EQ(reader_.AllCalls(), before);
}

TEST_F(FieldCardTest, AWrongKeyIsRefusedAndTheCardIsActivatedAgain) {
    powerUp();
    ASSERT_EQ(send({0xFF, 0x82, 0x00, 0x01, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), StatusWord(kSwOk));
    const int activations = reader_.Calls("OpenCardExt");
    EXPECT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x60, 0x01}), StatusWord(kSwRefused));
    // A Mifare Classic card stops answering after a failed authentication until it is selected
    // again, so the refusal has to be followed by exactly one new activation.
    EXPECT_EQ(reader_.Calls("OpenCardExt"), activations + 1);
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    // The right key works at once, and the card is still there.
    loadAndAuthenticate(4);
    EXPECT_EQ(card_.Look(), Presence::Present);
}

TEST_F(FieldCardTest, AuthenticationNeedsALoadedKeyAndABlockOfTheCard) {
    powerUp();
    // Slot 7 was never loaded.
    EXPECT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x60, 0x07}), StatusWord(kSwRefused));
    EXPECT_EQ(send({0xFF, 0x82, 0x00, 0x20, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusWord(kSwRefused));
    ASSERT_EQ(send({0xFF, 0x82, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), StatusWord(kSwOk));
    // Block 0x40 is 64, the first one past the 0 to 63 of a 1K card.
    EXPECT_EQ(send({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x40, 0x60, 0x00}), StatusWord(kSwRefused));  // 1K: 64 blocks
    // All three refusals must come before the reader is asked: a failed attempt at the card would
    // cost it its activation.
    EXPECT_EQ(reader_.Calls("MifareAuth"), 0);
}

// The expected answer is the status word alone, so a row also fails if data comes with it.
struct LengthCase {
    const char* name;
    Bytes apdu;
    uint16_t sw;
};

TEST_F(FieldCardTest, MalformedPseudoApdus) {
    powerUp();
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
    // All rows go to the same powered card, and `send` expects ResultOk each time: a malformed
    // command is answered with a status word and must not cost the card its power.
    for (const LengthCase& c : cases) EXPECT_EQ(send(c.apdu), StatusWord(c.sw)) << c.name;
}

// A UID is 4, 7 or 10 bytes (ISO 14443-3 single, double and triple size).
TEST_F(FieldCardTest, OnlyUidsOfFourSevenOrTenBytesPowerUp) {
    // 256 and 300 do not fit a one-byte length; cut to a byte they would read as 0 and 44.
    for (const std::size_t length : {0, 1, 3, 5, 8, 11, 255, 256, 300}) {
        reader_.field.uid = Bytes(length, 0x5A);
        Bytes atr;
        EXPECT_LT(card_.PowerUp(atr), 0) << length;
        EXPECT_TRUE(card_.Atr().empty()) << length;
    }
    for (const std::size_t length : {4, 7, 10}) {
        reader_.field.uid = Bytes(length, 0x5A);
        powerUp();
        Bytes whole = reader_.field.uid;
        whole.insert(whole.end(), {0x90, 0x00});
        EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x00}), whole) << length;
        // Le 3 is wrong for each of the three sizes, so the answer must name the real one, such as
        // 6C 07 for a 7-byte UID.
        EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x03}), (Bytes{0x6C, static_cast<uint8_t>(length)})) << length;
    }
}

TEST_F(BusyFieldCardTest, AnAuthenticatedCardInUseIsPresentWithoutAskingTheReader) {
    powerUp();
    loadAndAuthenticate(4);
    // Activating the card to check it would drop the authentication an application is using, so a
    // look at a busy card must not reach the reader.
    const int before = reader_.AllCalls();
    EXPECT_EQ(card_.Look(), Presence::Present);
    EXPECT_EQ(reader_.AllCalls(), before);
}

TEST_F(IdleFieldCardTest, AnIdleAuthenticatedCardIsCheckedAndAuthenticatedAgain) {
    powerUp();
    loadAndAuthenticate(4);
    const int activations = reader_.Calls("OpenCardExt");
    EXPECT_EQ(card_.Look(), Presence::Present);
    // The check is a new activation, which ends the authentication of the sector. FieldCard
    // therefore repeats the authentication itself, and the read below works without the
    // application noticing: 16 data bytes and 2 status bytes make 18.
    EXPECT_EQ(reader_.Calls("OpenCardExt"), activations + 1);
    EXPECT_EQ(reader_.authenticated, 1);
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}).size(), 18u);
    reader_.field.activation = ErrNoCard;
    EXPECT_EQ(card_.Look(), Presence::Absent);
    EXPECT_TRUE(card_.Atr().empty());
}

// What the card's leaving looks like to the reader: no card answers the
// activation, or another card does.
struct Departure {
    const char* name;
    void (*leave)(testing::FieldScript& field);
};
// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr.
constexpr Departure kDepartures[] = {
    {"taken away", [](testing::FieldScript& field) { field.activation = ErrNoCard; }},
    {"another card in its place", [](testing::FieldScript& field) { field.uid = {0x55, 0x66, 0x77, 0x88}; }},
};

// A card powered up in a reader of its own (on DP the card status shows it
// powered), for the tests that run over a table.
struct PoweredCard {
    // The field status is set before PowerUp, so that a DP reader shows the card as powered from
    // the start. EXPECT is used because ASSERT returns from the function, which a constructor does
    // not allow. Without an argument the times are the defaults of FieldTimes, not the zero of the
    // fixtures.
    explicit PoweredCard(bool dp = false, FieldTimes times = {}) : reader(dp), card(reader, GenerationOf(reader), times) {
        reader.fieldStatus = 2;
        Bytes atr;
        EXPECT_EQ(card.PowerUp(atr), ResultOk);
    }
    Bytes getUid(int32_t expected) {
        Bytes response;
        EXPECT_EQ(card.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 258, response), expected);
        return response;
    }
    ScriptedReader reader;
    FieldCard card;
};

TEST(FieldCardLeaving, TheUidOfACardGoneIsNotAnsweredAndTheCardIsAbsent) {
    for (const Departure& departure : kDepartures) {
        PoweredCard powered;
        departure.leave(powered.reader.field);
        // FieldCard knows the UID from PowerUp but must confirm the card before giving it out.
        // Another card in the field counts as no card too.
        EXPECT_TRUE(powered.getUid(ErrNoCard).empty()) << departure.name;
        EXPECT_EQ(powered.card.Look(), Presence::Absent) << departure.name;
        EXPECT_TRUE(powered.card.Atr().empty()) << departure.name;
    }
}

// Activating a card again loses nothing while no sector is authenticated.
TEST(FieldCardLeaving, APoweredCardWithoutAuthenticationIsAbsentAtTheNextLook) {
    for (const Departure& departure : kDepartures) {
        PoweredCard powered;
        EXPECT_EQ(powered.card.Look(), Presence::Present) << departure.name;
        departure.leave(powered.reader.field);
        EXPECT_EQ(powered.card.Look(), Presence::Absent) << departure.name;
    }
}

TEST_F(FieldCardTest, ACardGoneDuringAnExchangeIsAbsentOnceThenLookedFor) {
    powerUp();
    loadAndAuthenticate(4);
    reader_.field.activation = ErrNoCard;
    // Both changes are needed: -1 makes the reader refuse the block, and the failing activation
    // that follows tells FieldCard that the card has gone.
    reader_.authenticated = -1;  // the card left the field
    // The application still gets an ordinary status word; the loss shows only at the next look.
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    EXPECT_EQ(card_.Look(), Presence::Absent);
    EXPECT_TRUE(card_.Atr().empty());
    // Once the loss has been shown, the card is no longer powered and a look goes by the reader's
    // request for any card.
    reader_.field.request = ErrNoCard;
    EXPECT_EQ(card_.Look(), Presence::Absent);
    reader_.field.request = ResultOk;
    EXPECT_EQ(card_.Look(), Presence::Present);  // a card is back
    Bytes response;
    // A card that is present again is still not powered: its commands are refused until the next
    // PowerUp.
    EXPECT_EQ(card_.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 258, response), ErrCardNotPowered);
}

// A reader that does not answer tells nothing of the card: it stays, and the
// next look asks again.
TEST_F(FieldCardTest, ALineFailureDuringTheActivationAfterARefusalDoesNotLoseTheCard) {
    powerUp();
    loadAndAuthenticate(4);
    reader_.field.activation = ErrTimeout;
    reader_.authenticated = -1;
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    reader_.field.activation = ResultOk;
    EXPECT_EQ(card_.Look(), Presence::Present);
    EXPECT_FALSE(card_.Atr().empty());
}

TEST_F(FieldCardTest, AnotherCardInItsPlaceIsNotTheSameCard) {
    powerUp();
    loadAndAuthenticate(4);
    // The activation succeeds this time, so only the different UID tells that the card was
    // exchanged.
    reader_.field.uid = {0x55, 0x66, 0x77, 0x88};
    reader_.authenticated = -1;
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}), StatusWord(kSwNotAuthenticated));
    EXPECT_EQ(card_.Look(), Presence::Absent);
}

TEST_F(FieldCardTest, AnAnswerLargerThanTheCallersBufferIsRefused) {
    powerUp();
    Bytes response;
    // The answer is 6 bytes, 4 of UID and 2 of status, one more than the caller takes. It is
    // refused whole, not cut short.
    EXPECT_EQ(card_.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 5, response), ErrBufferOverflow);
    EXPECT_TRUE(response.empty());
}

TEST_F(DpFieldCardTest, KeyBTakesTheModeOfTheGeneration) {
    powerUp();
    loadAndAuthenticate(4, kKeyTypeB);
    EXPECT_EQ(reader_.lastMode, 4);
}

TEST_F(FieldCardTest, KeyBTakesTheModeOfTheGeneration) {
    powerUp();
    loadAndAuthenticate(4, kKeyTypeB);
    // Key B is mode 1 on this generation and mode 4 on DP. Key A follows to show that the mode is
    // chosen anew for each authentication.
    EXPECT_EQ(reader_.lastMode, 1);
    loadAndAuthenticate(4, kKeyTypeA);
    EXPECT_EQ(reader_.lastMode, 0);
}

TEST_F(DpFieldCardTest, Iso14443_4ApdusGoThroughTheFieldSeat) {
    reader_.field.sak = 0x20;
    // 00 after the length byte announces no interface bytes, so the historical bytes start right
    // there: 41 42 43.
    reader_.field.ats = {0x05, 0x00, 0x41, 0x42, 0x43};
    Bytes atr;
    ASSERT_EQ(card_.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, Iso14443_4Atr(Bytes{0x41, 0x42, 0x43}));
    reader_.response = {0x6A, 0x82};
    // An error status from the card itself is passed on unchanged and is no failure of the
    // exchange.
    EXPECT_EQ(send({0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}), (Bytes{0x6A, 0x82}));
    EXPECT_EQ(reader_.lastSeat, 1);
    // A failed exchange loses the card.
    reader_.commandResult = ErrNoResponse;
    Bytes response;
    EXPECT_EQ(card_.Transmit(Bytes{0x00, 0xB0, 0x00, 0x00, 0x00}, 258, response), ErrNoResponse);
    EXPECT_EQ(card_.Look(), Presence::Absent);
}

// pcscd also looks when it powers the card down: the absence outlasts that
// look, so that its polling thread sees the card gone too.
TEST(FieldCardLeaving, ACardLostWhilePoweredIsAbsentForAWhileEvenWhenBack) {
    PoweredCard powered(false, {.goneShownFor = std::chrono::hours(1)});
    powered.reader.field.activation = ErrNoCard;
    EXPECT_EQ(powered.card.Look(), Presence::Absent);
    powered.reader.field.activation = ResultOk;
    // The activation would succeed again by now, but the absence holds for the hour set above,
    // however often it is looked at.
    EXPECT_EQ(powered.card.Look(), Presence::Absent);
    EXPECT_EQ(powered.card.Look(), Presence::Absent);
    Bytes atr;
    // Only powering up ends the absence early.
    ASSERT_EQ(powered.card.PowerUp(atr), ResultOk);
    EXPECT_EQ(powered.card.Look(), Presence::Present);
}

// The field's state in the card status: 0 empty, 1 a card, 2 the powered card.
TEST_F(DpFieldCardTest, APoweredCardIsWatchedInTheCardStatusWithoutDisturbingIt) {
    reader_.fieldStatus = 2;
    powerUp();
    loadAndAuthenticate(4);
    // The counts are taken after the authentication, so that any later activation or repeated
    // authentication shows as a difference.
    const int activations = reader_.Calls("OpenCardExt");
    const int authentications = reader_.Calls("MifareAuth");
    EXPECT_EQ(card_.Look(), Presence::Present);
    EXPECT_EQ(send({0xFF, 0xCA, 0x00, 0x00, 0x00}), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
    EXPECT_EQ(send({0xFF, 0xB0, 0x00, 0x04, 0x10}).size(), 18u);
    EXPECT_EQ(reader_.Calls("OpenCardExt"), activations);
    EXPECT_EQ(reader_.Calls("MifareAuth"), authentications);
    // The look and the UID request both have to make sure of the card, and on DP they do so
    // through the status.
    EXPECT_GE(reader_.Calls("GetCardStatus"), 2);
}

TEST(DpFieldCardLeaving, ACardNotPoweredInTheStatusIsGone) {
    // Status 1 means a card is there but without power, so it cannot be the one powered up before,
    // or it left the field in between. Either way the session is over, as with an empty field.
    for (const int32_t status : {0, 1}) {
        PoweredCard asked(true);
        asked.reader.fieldStatus = status;
        EXPECT_TRUE(asked.getUid(ErrNoCard).empty()) << status;
        EXPECT_EQ(asked.card.Look(), Presence::Absent) << status;
        // A second card, because the first has already lost its own by the UID request: here the
        // look must find the loss by itself.
        PoweredCard looked(true);
        looked.reader.fieldStatus = status;
        EXPECT_EQ(looked.card.Look(), Presence::Absent) << status;
        EXPECT_TRUE(looked.card.Atr().empty()) << status;
    }
}

TEST_F(DpFieldCardTest, AnUnpoweredFieldIsLookedAtInTheCardStatus) {
    reader_.fieldStatus = 1;
    EXPECT_EQ(card_.Look(), Presence::Present);
    reader_.fieldStatus = 0;
    EXPECT_EQ(card_.Look(), Presence::Absent);
    // On DP the status alone answers for an unpowered field; the request that RP readers need is
    // not sent.
    EXPECT_EQ(reader_.Calls("Request"), 0);
    // A reader that does not answer is reported as a failure, not as an empty field.
    reader_.statusResult = ErrNoResponse;
    EXPECT_EQ(card_.Look(), Presence::Failed);
}

TEST_F(FieldCardTest, PowerDownHaltsTheCard) {
    powerUp();
    EXPECT_EQ(card_.PowerDown(), ResultOk);
    EXPECT_EQ(reader_.Calls("Halt"), 1);
    EXPECT_TRUE(card_.Atr().empty());
}

}  // namespace
}  // namespace zt::pcsc
