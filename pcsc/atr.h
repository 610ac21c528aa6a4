// Answers to reset: the protocols a contact card's ATR offers, and the ATRs
// that PC/SC readers build for contactless cards (a storage card by its
// standard and card name, an ISO 14443-4 card from its ATS).
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace zt::pcsc {

// pcsc-lite's protocol bits: T=0 and T=1.
inline constexpr uint32_t kProtocolT0 = 0x01;
inline constexpr uint32_t kProtocolT1 = 0x02;

// The T=0 and T=1 bits of the protocols the ATR offers (T=0 alone when it
// names none); 0 for an ATR too short for the interface bytes it announces.
uint32_t OfferedProtocols(ByteView atr);

// The storage cards the driver knows, by the card-name bytes of their ATR.
enum class StorageKind : uint16_t {
    MifareClassic1K = 0x0001,
    MifareClassic4K = 0x0002,
    MifareMini = 0x0026,
};

// The card type a SAK announces; empty for a card that is neither a known
// storage card nor an ISO 14443-4 card.
struct FieldCardType {
    bool iso14443_4 = false;
    StorageKind storage = StorageKind::MifareClassic1K;
};
std::optional<FieldCardType> CardTypeOfSak(uint8_t sak);

// 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 NN NN 00 00 00 00 TCK (ISO 14443 A part 3).
Bytes StorageCardAtr(StorageKind card);

// The historical bytes of an ATS (its length byte first); empty for an ATS
// without any or one shorter than its format byte announces.
Bytes AtsHistoricalBytes(ByteView ats);

// 3B 8n 80 01, then at most 15 historical bytes, then TCK.
Bytes Iso14443_4Atr(ByteView historical);

// The blocks of a storage card and the sector of a block.
int BlocksOf(StorageKind card);
uint32_t SectorOfBlock(uint32_t block);

}  // namespace zt::pcsc
