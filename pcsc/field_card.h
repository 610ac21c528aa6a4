// The contactless field as a slot. Power-up activates the card in the field
// and builds the ATR of PC/SC readers; pseudo-APDUs reach Mifare Classic
// cards through the card operations, other APDUs go to an ISO 14443-4 card
// through the field's seat (DP readers).
//
// Looking for a card never disturbs one that is powered: an activation
// would drop a Mifare card's authentication. A powered card counts as
// present until an exchange with it fails and a new activation does not
// find it again.
#pragma once

#include <array>
#include <optional>

#include "atr.h"
#include "generation.h"
#include "pseudo_apdu.h"
#include "slot.h"

namespace zt::pcsc {

class FieldCard : public Slot, private StorageCard {
public:
    // Volatile key slots for the load-key pseudo-APDU.
    static constexpr std::size_t kKeySlots = 32;

    FieldCard(reader::Reader& reader, const Generation& generation);

    int32_t PowerUp(Bytes& atr) override;
    int32_t PowerDown() override;
    bool AcceptsProtocol(uint32_t protocol) const override;
    int32_t Transmit(ByteView apdu, std::size_t room, Bytes& response) override;
    Presence Look() override;

private:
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
    Presence lookForCard();
    bool blockExists(uint32_t block) const;

    reader::Reader& reader_;
    const Generation& generation_;
    bool powered_ = false;
    bool lost_ = false;  // taken away while powered; told once as absent
    Bytes uid_;
    Bytes ats_;
    FieldCardType type_;
    std::optional<uint32_t> authenticatedSector_;
    std::array<std::optional<Bytes>, kKeySlots> keys_;
};

}  // namespace zt::pcsc
