// Compact exports of the cards: contact CPU cards, contactless and Mifare
// cards with their UIDs as hexadecimal text, and counts delivered through
// outputs instead of results.
#include <cstddef>
#include <cstring>

#include "api/card_exports_support.h"
#include "common/hex.h"
#include "reader/reader.h"
#include "ztReader.h"

using namespace zt;
using zt::reader::Reader;
namespace card = zt::api::card;

namespace {

constexpr std::size_t kLongestResetAnswer = 200;
constexpr std::size_t kLongestUid = 20;
constexpr std::size_t kLongestUidText = 2 * kLongestUid;
static_assert(kLongestUidText == ZT_UID_HEX_TEXT_SIZE);
constexpr uint32_t kHighestSector = 39;
// The RF control byte that ends the work with a contactless card.
constexpr uint8_t kCloseCardControl = 0x81;
constexpr uint8_t kStatusSeat = 1;

// The extended reset answer: byte 1 counts the reader's own bytes that
// follow it, the byte after them is the ATR's length, then comes the ATR.
// An answer longer than the old interface handled, or whose counts point
// past its end, is refused.
int32_t atrOutOf(const Bytes& answer, Bytes& atr) {
    if (answer.size() < 2 || answer.size() > kLongestResetAnswer) return ErrDataLength;
    const std::size_t lengthAt = 2 + std::size_t{answer[1]};
    if (lengthAt >= answer.size()) return ErrDataLength;
    const std::size_t atrAt = lengthAt + 1;
    const std::size_t atrLength = answer[lengthAt];
    if (answer.size() - atrAt < atrLength) return ErrDataLength;
    atr.assign(answer.begin() + static_cast<std::ptrdiff_t>(atrAt),
               answer.begin() + static_cast<std::ptrdiff_t>(atrAt + atrLength));
    return ResultOk;
}

// Two characters a byte and no zero byte; nothing for an empty UID or a
// caller that wants no text.
int32_t writeUidText(const Bytes& uid, char* uidHex) {
    if (uid.size() > kLongestUid) return ErrDataLength;
    if (uidHex != nullptr) bytesToHex(uid.data(), uidHex, uid.size());
    return ResultOk;
}

}  // namespace

// ---- contact CPU cards ----

extern "C" int32_t zt_cpu_reset(uint64_t handle, uint8_t slot, uint8_t* atr, uint8_t* atrLength) {
    return card::call(handle, [&](Reader& r) -> int32_t {
        if (atr == nullptr || atrLength == nullptr) return ErrParameter;
        Bytes answer;
        const int32_t result = r.SmartCardResetExt(slot, answer);
        if (result < 0) return result;
        Bytes found;
        const int32_t taken = atrOutOf(answer, found);
        if (taken < 0) return taken;
        const int32_t length = card::copyBytes(found, atr, ZT_ATR_SIZE);
        if (length < 0) return length;
        *atrLength = static_cast<uint8_t>(length);
        return ResultOk;
    });
}

extern "C" int32_t zt_cpu_apdu(uint64_t handle, uint8_t slot, const uint8_t* apdu, uint32_t apduLength,
                               uint8_t* response, int32_t* responseLength) {
    return card::call(handle, [&](Reader&) -> int32_t {
        if (responseLength == nullptr) return ErrParameter;
        const int32_t length = ztSmartCardCommand(handle, slot, apdu, apduLength, response);
        if (length < 0) return length;
        *responseLength = length;
        return ResultOk;
    });
}

extern "C" int32_t zt_cpu_powerDown(uint64_t handle, uint8_t slot) { return ztSmartCardPowerDown(handle, slot); }

// ---- contactless cards ----

extern "C" int32_t zt_mifare_openCard(uint64_t handle, uint8_t mode, char* uidHex) {
    return card::call(handle, [&](Reader& r) {
        Bytes uid;
        const int32_t result = r.OpenCard(mode, uid);
        if (result < 0) return result;
        return writeUidText(uid, uidHex);
    });
}

extern "C" int32_t zt_mifare_closeCard(uint64_t handle) {
    return card::call(handle, [](Reader& r) { return r.RFControl(kCloseCardControl); });
}

extern "C" int32_t zt_mifare_anticoll(uint64_t handle, char* uidHex) {
    return card::call(handle, [&](Reader& r) {
        Bytes uid;
        const int32_t result = r.Anticoll(uid);
        if (result < 0) return result;
        return writeUidText(uid, uidHex);
    });
}

// The text is checked before the handle: an odd number of digits cannot
// name a UID whatever the reader.
extern "C" int32_t zt_mifare_select(uint64_t handle, const char* uidHex, uint32_t* sak) {
    return api::guardExport([&]() -> int32_t {
        if (uidHex == nullptr) return ErrParameter;
        const std::size_t length = std::strlen(uidHex);
        if (length % 2 != 0) return ErrParameter;
        if (length > kLongestUidText) return ErrDataLength;
        uint8_t uid[kLongestUid] = {};
        hexToBytes(uidHex, uid, length);
        return card::call(handle, [&](Reader& r) -> int32_t {
            if (sak == nullptr) return ErrParameter;
            uint8_t selected = 0;
            const int32_t result = r.Select(Bytes(uid, uid + length / 2), selected);
            if (result < 0) return result;
            *sak = selected;
            return ResultOk;
        });
    });
}

extern "C" int32_t zt_mifare_authentication(uint64_t handle, uint8_t mode, uint32_t sector, const char* keyHex) {
    if (sector > kHighestSector) return ErrSectorNumber;
    return ztMifareAuthHex(handle, mode, sector, keyHex);
}

extern "C" int32_t zt_mifare_read(uint64_t handle, uint32_t block, uint8_t* data) {
    const int32_t result = ztMifareRead(handle, block, data);
    return result < 0 ? result : ResultOk;
}

extern "C" int32_t zt_mifare_write(uint64_t handle, uint32_t block, const uint8_t* data) {
    return ztMifareWrite(handle, block, data);
}

extern "C" int32_t zt_custom_rfRats(uint64_t handle, uint8_t, uint8_t* ats) { return ztRats(handle, ats); }

extern "C" int32_t zt_dev_getCardStatus(uint64_t handle, uint8_t, uint8_t* status) {
    return card::call(handle, [&](Reader& r) -> int32_t {
        if (status == nullptr) return ErrParameter;
        int32_t delivered = 0;
        const int32_t result = r.GetCardStatus(kStatusSeat, delivered);
        if (result < 0) return result;
        *status = static_cast<uint8_t>(delivered);
        return ResultOk;
    });
}
