// The contactless field as a slot. Power-up activates the card in the field
// and builds the ATR of PC/SC readers; pseudo-APDUs reach Mifare Classic
// cards through the card operations, other APDUs go to an ISO 14443-4 card
// through the field's seat (DP readers).
//
// A powered card is checked before the driver answers from what it keeps of
// the card (its UID, its historical bytes) and when pcscd looks for it. DP
// readers tell the powered card in their card status, which disturbs no
// card. RP readers can only activate the card again, which drops a Mifare
// card's authentication: an authenticated card is checked once the
// application has left it idle for a while, and its authentication is then
// made again. A card that does not answer, or another card in its place, is
// gone.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "atr.h"
#include "generation.h"
#include "pseudo_apdu.h"
#include "slot.h"

namespace zt::pcsc {

struct FieldTimes {
    // How long an authenticated card on an RP reader is left unchecked after
    // it last answered.
    std::chrono::milliseconds idleBeforeCheck{1000};
    // How long a card lost while powered is told absent: pcscd also looks
    // when it powers a card down, and its polling thread, every 400 ms, must
    // see the card gone too.
    std::chrono::milliseconds goneShownFor{1000};
};

class FieldCard : public Slot, private StorageCard {
public:
    // Volatile key slots for the load-key pseudo-APDU.
    static constexpr std::size_t kKeySlots = 32;

    FieldCard(reader::Reader& reader, const Generation& generation, FieldTimes times = {});

    int32_t PowerUp(Bytes& atr) override;
    int32_t PowerDown() override;
    bool AcceptsProtocol(uint32_t protocol) const override;
    int32_t Transmit(ByteView apdu, std::size_t room, Bytes& response) override;
    Presence Look() override;
    std::size_t MostApduIn() const override;

private:
    using Clock = std::chrono::steady_clock;

    // The sector the card is authenticated for and how, to authenticate
    // again after a check.
    struct Authentication {
        uint32_t sector;
        uint8_t mode;
        Bytes key;
    };

    // StorageCard
    Bytes Uid() const override { return uid_; }
    Bytes HistoricalBytes() const override;
    bool HasBlocks() const override { return powered_ && !type_.iso14443_4; }
    uint16_t LoadKey(uint8_t keySlot, ByteView key) override;
    uint16_t Authenticate(uint32_t block, uint8_t keyType, uint8_t keySlot) override;
    uint16_t ReadBlock(uint32_t block, Bytes& data) override;
    uint16_t UpdateBlock(uint32_t block, ByteView data) override;

    int32_t activate();
    int32_t readAts(Bytes& ats);
    int32_t exchangeApdu(ByteView apdu, Bytes& response);
    // After a failed card operation: the card is activated again, or it is
    // gone.
    uint16_t afterFailure(int32_t result);
    void forget();
    void lose();
    void heard() { lastHeard_ = Clock::now(); }
    Presence lookForCard();
    bool dueForCheck() const;
    // ResultOk while the powered card is still there; ErrNoCard (the card
    // lost) when it is gone; the failure of a reader that did not answer.
    int32_t checkCard();
    int32_t poweredInStatus();
    int32_t activateSameCard();
    bool blockExists(uint32_t block) const;
    bool authenticatedFor(uint32_t block) const;

    reader::Reader& reader_;
    const Generation& generation_;
    bool powered_ = false;
    // Set while a card lost when powered is told absent (see FieldTimes).
    std::optional<Clock::time_point> goneUntil_;
    Bytes uid_;
    Bytes ats_;
    FieldCardType type_;
    std::optional<Authentication> authenticated_;
    FieldTimes times_;
    Clock::time_point lastHeard_{};
    std::array<std::optional<Bytes>, kKeySlots> keys_;
};

}  // namespace zt::pcsc
