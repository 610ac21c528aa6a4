#include "atr.h"

#include <algorithm>
#include <bit>

namespace zt::pcsc {
namespace {

constexpr uint8_t kTa = 0x10, kTb = 0x20, kTc = 0x40, kTd = 0x80;
constexpr uint8_t kProtocolGlobal = 15;  // T=15 carries global bytes, not a protocol

// TA, TB and TC bytes an indicator byte (T0 or TDi, or an ATS's T0) announces.
std::size_t interfaceBytes(uint8_t indicator) {
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned>(indicator & (kTa | kTb | kTc))));
}

// The check byte of an ATR: the exclusive OR of T0 up to the byte before it.
void appendTck(Bytes& atr) { atr.push_back(xorOf(ByteView(atr).subspan(1))); }

struct SakType {
    uint8_t sak;
    StorageKind card;
};

constexpr SakType kStorageSaks[] = {
    {0x08, StorageKind::MifareClassic1K},
    {0x88, StorageKind::MifareClassic1K},
    {0x18, StorageKind::MifareClassic4K},
    {0x09, StorageKind::MifareMini},
};

constexpr uint8_t kSakIso14443_4 = 0x20;
constexpr std::size_t kMostHistorical = 15;

}  // namespace

uint32_t OfferedProtocols(ByteView atr) {
    if (atr.size() < 2) return 0;
    uint32_t offered = 0;
    bool named = false;  // a TDi names a protocol
    std::size_t at = 1;  // T0, then each TDi
    for (;;) {
        const uint8_t indicator = atr[at];
        const std::size_t td = at + 1 + interfaceBytes(indicator);
        if (!(indicator & kTd)) return td > atr.size() ? 0 : (named ? offered : kProtocolT0);
        if (td >= atr.size()) return 0;
        const uint8_t protocol = atr[td] & 0x0F;
        if (protocol != kProtocolGlobal) named = true;
        if (protocol == 0) offered |= kProtocolT0;
        if (protocol == 1) offered |= kProtocolT1;
        at = td;
    }
}

std::optional<FieldCardType> CardTypeOfSak(uint8_t sak) {
    if (sak & kSakIso14443_4) return FieldCardType{true, StorageKind::MifareClassic1K};
    for (const SakType& entry : kStorageSaks)
        if (entry.sak == sak) return FieldCardType{false, entry.card};
    return std::nullopt;
}

Bytes StorageCardAtr(StorageKind card) {
    const auto name = static_cast<uint16_t>(card);
    Bytes atr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03};
    appendBe16(atr, name);
    atr.insert(atr.end(), 4, 0x00);
    appendTck(atr);
    return atr;
}

Bytes AtsHistoricalBytes(ByteView ats) {
    if (ats.size() < 2) return {};
    const std::size_t length = std::min<std::size_t>(ats[0], ats.size());
    const std::size_t at = 2 + interfaceBytes(ats[1]);
    if (at >= length) return {};
    return Bytes(ats.begin() + static_cast<std::ptrdiff_t>(at), ats.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes Iso14443_4Atr(ByteView historical) {
    const std::size_t count = std::min(historical.size(), kMostHistorical);
    Bytes atr = {0x3B, static_cast<uint8_t>(0x80 | count), 0x80, 0x01};
    for (std::size_t at = 0; at < count; ++at) atr.push_back(historical[at]);
    appendTck(atr);
    return atr;
}

int BlocksOf(StorageKind card) {
    switch (card) {
        case StorageKind::MifareClassic4K: return 256;
        case StorageKind::MifareMini: return 20;
        case StorageKind::MifareClassic1K: break;
    }
    return 64;
}

// 32 sectors of 4 blocks, then sectors of 16 blocks.
uint32_t SectorOfBlock(uint32_t block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }

}  // namespace zt::pcsc
