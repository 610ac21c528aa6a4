// Contact seats against a scripted reader: limits of each generation,
// protocol choice from the ATR, presence from the card status.
#include <gtest/gtest.h>

#include "atr.h"
#include "contact_seat.h"
#include "pcsc/scripted_reader.h"

namespace zt::pcsc {
namespace {

using testing::ScriptedReader;

// Builds a command of exactly the given total length: a four-byte header, a length byte for what
// follows it, then filler. 255 gives a length byte of 250. Below four the resize cuts the header
// itself, which yields the malformed three-byte case.
Bytes apduOf(std::size_t length) {
    Bytes apdu = {0x00, 0xD6, 0x00, 0x00};
    if (length > 4) apdu.push_back(static_cast<uint8_t>(length - 5));
    apdu.resize(length, 0x5A);
    return apdu;
}

// Sizes of one exchange on an RP or DP reader, and whether the seat must carry it; response counts
// the status word too.
struct LimitCase {
    bool dp;
    std::size_t apdu;
    std::size_t response;
    bool carried;
};

TEST(ContactSeat, ShortApduLimitsOfEachGeneration) {
    // Both sides of each limit: RP carries 261 bytes in and 258 out, DP 255 in and 254 out. The
    // last case is shorter than an APDU header.
    const LimitCase cases[] = {
        {false, 261, 258, true}, {false, 262, 2, false}, {false, 5, 259, false},
        {true, 255, 254, true},  {true, 256, 2, false},  {true, 5, 255, false},
        {false, 3, 2, false},
    };
    for (const LimitCase& c : cases) {
        ScriptedReader reader(c.dp);
        ContactSeat seat(reader, GenerationOf(reader), {SlotKind::Contact, 0});
        Bytes atr;
        // Transmit refuses a seat that is not powered, which would hide the limit under test.
        ASSERT_EQ(seat.PowerUp(atr), ResultOk);
        reader.response.assign(c.response, 0x61);
        Bytes response;
        // Room for 1024 bytes is more than any response here, so a refusal comes from the
        // generation's limit and not from the caller's buffer.
        const int32_t result = seat.Transmit(apduOf(c.apdu), 1024, response);
        EXPECT_EQ(result == ResultOk, c.carried) << (c.dp ? "DP " : "RP ") << c.apdu << " in, " << c.response << " out";
        // A bad command length is known beforehand and must not reach the reader. A response that
        // is too long shows only after the exchange, so those cases are left out.
        if (c.apdu > GenerationOf(reader).mostApduIn || c.apdu < 4) {
            EXPECT_EQ(reader.Calls("SmartCardCommand"), 0);
        }
        // The reader keeps working after a refused APDU.
        reader.response = {0x6A, 0x82};
        EXPECT_EQ(seat.Transmit(apduOf(5), 1024, response), ResultOk);
        EXPECT_EQ(response, (Bytes{0x6A, 0x82}));
    }
}

TEST(ContactSeat, ProtocolsTheAtrOffers) {
    ScriptedReader reader;
    ContactSeat seat(reader, GenerationOf(reader), {SlotKind::Contact, 0});
    Bytes atr;
    EXPECT_FALSE(seat.AcceptsProtocol(kProtocolT0));  // nothing powered
    ASSERT_EQ(seat.PowerUp(atr), ResultOk);
    EXPECT_EQ(atr, (Bytes{0x3B, 0x02, 0x14, 0x50}));
    EXPECT_TRUE(seat.AcceptsProtocol(kProtocolT0));
    EXPECT_FALSE(seat.AcceptsProtocol(kProtocolT1));
    // The seat judges protocols by the ATR of its last power-up, so the new one counts only after
    // the PowerUp below. Its TD1, 81, names T=1 first.
    reader.contactAtr = {0x3B, 0x80, 0x81, 0x31, 0xFE, 0x45, 0x00};
    ASSERT_EQ(seat.PowerUp(atr), ResultOk);
    EXPECT_FALSE(seat.AcceptsProtocol(kProtocolT0));
    EXPECT_TRUE(seat.AcceptsProtocol(kProtocolT1));
}

TEST(ContactSeat, AResetThatFailsLeavesNothingPowered) {
    ScriptedReader reader;
    ContactSeat seat(reader, GenerationOf(reader), {SlotKind::Contact, 0});
    reader.resetResult = ErrCpuReset;
    Bytes atr;
    EXPECT_EQ(seat.PowerUp(atr), ErrCpuReset);
    EXPECT_TRUE(seat.Atr().empty());
    Bytes response;
    EXPECT_EQ(seat.Transmit(apduOf(5), 258, response), ErrCardNotPowered);
    reader.resetResult = ResultOk;
    // One byte more than the 33 that MAX_ATR_SIZE allows; the reset itself succeeds, yet PowerUp
    // must fail.
    reader.contactAtr.assign(34, 0x3B);  // longer than pcsc-lite keeps
    EXPECT_EQ(seat.PowerUp(atr), ErrDataLength);
}

TEST(ContactSeat, PresenceFromEachGenerationsCardStatus) {
    ScriptedReader rp(false);
    ContactSeat rpSeat(rp, GenerationOf(rp), {SlotKind::Contact, 0});
    // On RP the status is a set of bits, of which bit 0 is the CPU card; testing for nonzero would
    // report a card here.
    rp.contactStatus = 0x06;  // the field and a memory card, no CPU card
    EXPECT_EQ(rpSeat.Look(), Presence::Absent);
    rp.contactStatus = 0x01;
    EXPECT_EQ(rpSeat.Look(), Presence::Present);

    ScriptedReader dp(true);
    ContactSeat dpSeat(dp, GenerationOf(dp), {SlotKind::Contact, 0});
    // On DP the status is a plain value, and 2 means present as well, so RP's bit test would miss
    // it.
    for (int32_t state : {1, 2}) {
        dp.contactStatus = state;
        EXPECT_EQ(dpSeat.Look(), Presence::Present) << state;
    }
    dp.contactStatus = 0;
    EXPECT_EQ(dpSeat.Look(), Presence::Absent);
    // A status call that fails is told apart from an empty seat.
    dp.statusResult = ErrNoResponse;
    EXPECT_EQ(dpSeat.Look(), Presence::Failed);
}

TEST(ContactSeat, ACardTakenOutIsNoLongerPowered) {
    ScriptedReader reader(true);
    ContactSeat seat(reader, GenerationOf(reader), {SlotKind::Contact, 0});
    Bytes atr;
    ASSERT_EQ(seat.PowerUp(atr), ResultOk);
    reader.contactStatus = 0;
    // Look does more than report: seeing the seat empty drops the power state, so the Transmit
    // below is refused.
    EXPECT_EQ(seat.Look(), Presence::Absent);
    Bytes response;
    EXPECT_EQ(seat.Transmit(apduOf(5), 258, response), ErrCardNotPowered);
}

TEST(ContactSeat, SamSeatsAreTriedWithAResetAndPoweredDownAgain) {
    ScriptedReader reader;
    ContactSeat sam(reader, GenerationOf(reader), {SlotKind::Sam, 2});
    // The look resets the SAM to see whether it answers, then powers it down, since nobody asked
    // for it to stay on.
    EXPECT_EQ(sam.Look(), Presence::Present);
    EXPECT_EQ(reader.lastSeat, 2);
    EXPECT_EQ(reader.Calls("SmartCardPowerDown"), 1);
    // Not again at once.
    EXPECT_EQ(sam.Look(), Presence::Present);
    // Still one reset after two looks: the second was answered from the first one's result.
    EXPECT_EQ(reader.Calls("SmartCardReset"), 1);
    // A powered SAM is not disturbed.
    Bytes atr;
    ASSERT_EQ(sam.PowerUp(atr), ResultOk);
    const int before = reader.AllCalls();
    EXPECT_EQ(sam.Look(), Presence::Present);
    EXPECT_EQ(reader.AllCalls(), before);
}

TEST(Generations, SlotsOfEachGeneration) {
    ScriptedReader rp(false), dp(true);
    const Generation& rpKind = GenerationOf(rp);
    const Generation& dpKind = GenerationOf(dp);
    ASSERT_EQ(rpKind.slots.size(), 7u);
    ASSERT_EQ(dpKind.slots.size(), 6u);
    for (const Generation* kind : {&rpKind, &dpKind}) {
        EXPECT_EQ(kind->slots[0].kind, SlotKind::Contact);
        EXPECT_EQ(kind->slots[0].seat, 0);
        EXPECT_EQ(kind->slots[1].kind, SlotKind::Field);
        // Seats are not slot indexes: RP's last slot is seat 1, which on DP belongs to the field
        // card.
        EXPECT_EQ(kind->slots[2].seat, 2);  // SAM number 1
    }
    EXPECT_EQ(rpKind.slots[6].seat, 1);
    EXPECT_EQ(dpKind.slots[5].seat, 5);
}

}  // namespace
}  // namespace zt::pcsc
