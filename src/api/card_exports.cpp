// Card exports: contact CPU cards and SAMs, contactless Type A and Type B.
#include "api/card_exports_support.h"
#include "platform/export_alias.h"
#include "ztReader.h"

using zt::Bytes;
using zt::ErrParameter;
using zt::reader::Reader;
namespace card = zt::api::card;

namespace {

// The UID read little-endian: the first byte is the least significant; only
// eight bytes fit.
uint64_t uidNumber(const Bytes& uid) {
    // UID 11 22 33 44 gives 0x44332211: the loop starts at the last used byte, 44, and each step
    // shifts the sum up and puts the earlier byte below it. An empty UID gives 0.
    uint64_t number = 0;
    const std::size_t used = uid.size() < 8 ? uid.size() : 8;
    // The test compares before it decrements, so the unsigned index runs from used - 1 down to 0
    // without wrapping. A 10-byte UID loses its last two bytes.
    for (std::size_t i = used; i-- > 0;) number = (number << 8) | uid[i];
    return number;
}

}  // namespace

// ---- contact CPU cards and SAMs -------------------------------------------

extern "C" int32_t ztSmartCardReset(uint64_t handle, uint8_t slot, uint8_t* atr) {
    // The operation fills a local vector that bytesOut copies to the caller only after success. A
    // result of zero or more is then replaced by the number of bytes copied.
    return card::bytesOut(handle, atr, ZT_ATR_SIZE, [&](Reader& r, Bytes& out) { return r.SmartCardReset(slot, out); });
}

extern "C" int32_t ztSmartCardReset_EXT(uint64_t handle, uint8_t slot, uint8_t* answer) {
    return card::bytesOut(handle, answer, ZT_RESET_RECORD_SIZE, [&](Reader& r, Bytes& out) { return r.SmartCardResetExt(slot, out); });
}

extern "C" int32_t ztSmartCardReset_HEX(uint64_t handle, uint8_t slot, char* atrHex) {
    // textOut answers the length of the text, while the size passed here also has to hold its zero
    // byte.
    return card::textOut(handle, atrHex, ZT_ATR_HEX_SIZE, [&](Reader& r, std::string& out) { return r.SmartCardResetHex(slot, out); });
}

extern "C" int32_t ztSmartCardReset_HEXEXT(uint64_t handle, uint8_t slot, char* answerHex) {
    return card::textOut(handle, answerHex, ZT_RESET_RECORD_HEX_SIZE,
                         [&](Reader& r, std::string& out) { return r.SmartCardResetHexExt(slot, out); });
}

extern "C" int32_t ztSmartCardCommand(uint64_t handle, uint8_t slot, const uint8_t* apdu, uint32_t apduLength,
                                      uint8_t* response) {
    return card::bytesOut(handle, response, ZT_RESPONSE_SIZE, [&](Reader& r, Bytes& out) {
        // Checked inside the operation, so the handle has been resolved and the response pointer
        // tested first. A null APDU is refused even with length 0, and no command goes to the
        // card.
        if (apdu == nullptr) return ErrParameter;
        return r.SmartCardCommand(slot, card::bytesFrom(apdu, apduLength), out);
    });
}

extern "C" int32_t ztSmartCardCommand_EXT(uint64_t handle, uint8_t slot, const uint8_t* apdu, uint32_t apduLength,
                                          uint8_t* response) {
    return card::bytesOut(handle, response, ZT_RESPONSE_SIZE, [&](Reader& r, Bytes& out) {
        if (apdu == nullptr) return ErrParameter;
        return r.SmartCardCommandExt(slot, card::bytesFrom(apdu, apduLength), out);
    });
}

extern "C" int32_t ztSmartCardCommand_HEX(uint64_t handle, uint8_t slot, const char* apduHex, char* responseHex) {
    return card::textOut(handle, responseHex, ZT_RESPONSE_HEX_SIZE, [&](Reader& r, std::string& out) {
        // Hexadecimal text carries no separate length, so the pointer is the only thing tested
        // here; the digits go on to the reader as they are.
        if (apduHex == nullptr) return ErrParameter;
        return r.SmartCardCommandHex(slot, apduHex, out);
    });
}

extern "C" int32_t ztSmartCardCommand_HEXEXT(uint64_t handle, uint8_t slot, const char* apduHex,
                                             char* responseHex) {
    return card::textOut(handle, responseHex, ZT_RESPONSE_HEX_SIZE, [&](Reader& r, std::string& out) {
        if (apduHex == nullptr) return ErrParameter;
        return r.SmartCardCommandHexExt(slot, apduHex, out);
    });
}

extern "C" int32_t ztSmartCardPowerDown(uint64_t handle, uint8_t slot) {
    return card::call(handle, [&](Reader& r) { return r.SmartCardPowerDown(slot); });
}

// ---- contactless Type A ---------------------------------------------------

extern "C" int32_t ztOpenCard(uint64_t handle, uint8_t mode, uint8_t* uid) {
    return card::bytesOut(handle, uid, ZT_UID_SIZE, [&](Reader& r, Bytes& out) { return r.OpenCard(mode, out); });
}

extern "C" int32_t ztOpenCard_EXT(uint64_t handle, uint8_t mode, uint8_t* uid, uint16_t* atqa, uint8_t* sak) {
    return card::call(handle, [&](Reader& r) {
        // All three outputs are tested before the card is opened, so a missing one leaves the
        // card's state unchanged.
        if (uid == nullptr || atqa == nullptr || sak == nullptr) return ErrParameter;
        Bytes out;
        uint16_t tagType = 0;
        uint8_t select = 0;
        const int32_t result = r.OpenCardExt(mode, out, tagType, select);
        if (result < 0) return result;
        // The copy can still fail, so it comes before the other two outputs are written. On
        // failure neither of them changes; on success the result is the UID's length.
        const int32_t copied = card::copyBytes(out, uid, ZT_UID_SIZE);
        if (copied < 0) return copied;
        *atqa = tagType;
        *sak = select;
        return copied;
    });
}

// Opens the card as ztOpenCard does, but answers the reader's own result rather than the UID's
// length. The number alone does not tell how long the UID was.
extern "C" int32_t ztOpenCardDecimal(uint64_t handle, uint8_t mode, uint64_t* number) {
    return card::call(handle, [&](Reader& r) {
        if (number == nullptr) return ErrParameter;
        Bytes uid;
        const int32_t result = r.OpenCard(mode, uid);
        if (result < 0) return result;
        *number = uidNumber(uid);
        return result;
    });
}

extern "C" int32_t ztRequest(uint64_t handle, uint8_t mode, uint16_t* cardType) {
    // valueOut passes a local variable and hands the reader's result through unchanged, so a
    // failed request leaves cardType as it was.
    return card::valueOut(handle, cardType, [&](Reader& r, uint16_t& tagType) { return r.Request(mode, tagType); });
}
// The second exported name stands for the same function, so a change to its parameters or results
// reaches callers of both.
ZT_EXPORT_ALIAS(zt_mifare_requestCard, ztRequest)

extern "C" int32_t ztAnticoll(uint64_t handle, uint8_t* uid) {
    return card::bytesOut(handle, uid, ZT_UID_SIZE, [&](Reader& r, Bytes& out) { return r.Anticoll(out); });
}

extern "C" int32_t ztSelect(uint64_t handle, const uint8_t* uid, uint32_t uidLength, uint8_t* sak) {
    return card::call(handle, [&](Reader& r) {
        // uid must point to uidLength readable bytes; the length comes from the caller alone.
        if (uid == nullptr || sak == nullptr) return ErrParameter;
        // A local receives the byte so that a failed select does not alter the caller's sak.
        uint8_t select = 0;
        const int32_t result = r.Select(card::bytesFrom(uid, uidLength), select);
        if (result < 0) return result;
        *sak = select;
        return result;
    });
}

extern "C" int32_t ztRats(uint64_t handle, uint8_t* ats) {
    return card::bytesOut(handle, ats, ZT_ATS_SIZE, [&](Reader& r, Bytes& out) { return r.Rats(out); });
}

extern "C" int32_t ztHalt(uint64_t handle) {
    return card::call(handle, [&](Reader& r) { return r.Halt(); });
}
ZT_EXPORT_ALIAS(zt_mifare_halt, ztHalt)

// ---- Type B -----------------------------------------------------------------

extern "C" int32_t ztRequestTypeB(uint64_t handle, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t* answer) {
    // Written out instead of using bytesOut because success must answer the reader's result, not
    // the number of bytes copied.
    return card::call(handle, [&](Reader& r) {
        if (answer == nullptr) return ErrParameter;
        Bytes out;
        const int32_t result = r.RequestTypeB(p1, p2, p3, out);
        if (result < 0) return result;
        const int32_t copied = card::copyBytes(out, answer, ZT_TYPEB_ANSWER_SIZE);
        // The copy's count is used only to detect failure. The caller is not told how many bytes
        // of the answer were filled.
        return copied < 0 ? copied : result;
    });
}

extern "C" int32_t ztTypeBAttrib(uint64_t handle, const uint8_t* pupi, uint8_t* answer) {
    // The export has no length parameter, so exactly four bytes are read from pupi.
    constexpr std::size_t kPupiSize = 4;
    return card::call(handle, [&](Reader& r) {
        if (pupi == nullptr || answer == nullptr) return ErrParameter;
        Bytes out;
        const int32_t result = r.TypeBAttrib(card::bytesFrom(pupi, kPupiSize), out);
        if (result < 0) return result;
        const int32_t copied = card::copyBytes(out, answer, ZT_TYPEB_ANSWER_SIZE);
        // As in ztRequestTypeB, a failed copy replaces the reader's result, and a successful one
        // leaves it standing.
        return copied < 0 ? copied : result;
    });
}

extern "C" int32_t ztHaltTypeB(uint64_t handle) {
    return card::call(handle, [&](Reader& r) { return r.HaltTypeB(); });
}
