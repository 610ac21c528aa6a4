// The pseudo-APDUs of PC/SC readers for contactless cards (class FF): get
// data (UID, historical bytes), load key, general authenticate, read and
// update binary. They are answered by the driver, which turns them into the
// card operations of a StorageCard.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace zt::pcsc {

// The status words the pseudo-APDUs answer.
inline constexpr uint16_t kSwOk = 0x9000;
inline constexpr uint16_t kSwRefused = 0x6300;           // authentication or operation refused
inline constexpr uint16_t kSwNotAuthenticated = 0x6982;  // block outside the authenticated sector
inline constexpr uint16_t kSwNotSupported = 0x6A81;
inline constexpr uint16_t kSwWrongLength = 0x6700;
inline constexpr uint16_t kSwExactLength = 0x6C00;       // and the length in SW2

inline constexpr uint8_t kKeyTypeA = 0x60;
inline constexpr uint8_t kKeyTypeB = 0x61;

// What a card in the field offers to the pseudo-APDUs.
class StorageCard {
public:
    virtual ~StorageCard() = default;
    virtual Bytes Uid() const = 0;
    // Empty for a card without historical bytes.
    virtual Bytes HistoricalBytes() const = 0;
    // A card with blocks and keys (Mifare Classic), not an ISO 14443-4 card.
    virtual bool HasBlocks() const = 0;
    virtual uint16_t LoadKey(uint8_t keySlot, ByteView key) = 0;
    virtual uint16_t Authenticate(uint32_t block, uint8_t keyType, uint8_t keySlot) = 0;
    virtual uint16_t ReadBlock(uint32_t block, Bytes& data) = 0;
    virtual uint16_t UpdateBlock(uint32_t block, ByteView data) = 0;
};

inline constexpr uint8_t kPseudoApduClass = 0xFF;
inline constexpr std::size_t kMifareBlockBytes = 16;
inline constexpr std::size_t kMifareKeyBytes = 6;

bool IsPseudoApdu(ByteView apdu);

// A pseudo-APDU that the driver answers from what it keeps of the card (get
// data): the card must still be there.
bool AnswersFromKeptData(ByteView apdu);

// SW1 SW2 alone.
Bytes StatusWord(uint16_t sw);

// The response APDU: data, then SW1 SW2.
Bytes AnswerPseudoApdu(StorageCard& card, ByteView apdu);

}  // namespace zt::pcsc
