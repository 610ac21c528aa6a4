/*
 * Runs the contactless field as a slot: PowerUp activates the card and derives an ATR from its
 * type, and Transmit then sends each APDU to the pseudo-APDU handler, to the card, or back with a
 * status word. The handler calls back into the StorageCard methods here, where a block can be read
 * or written only after Authenticate has opened its sector. A failed operation may end the powered
 * state and set lost_, which the next Look turns into one report of absence.
 */
#include "field_card.h"

#include <algorithm>

namespace zt::pcsc {
namespace {

// Codes that say the reader itself did not answer, not the card.
constexpr int32_t kLineFailures[] = {ErrPortInit,   ErrPortNotOpen, ErrDeviceNotConnected, ErrPortIo,
                                     ErrNoResponse, ErrTimeout,     ErrFrameFormat};

bool lineFailed(int32_t result) {
    return std::find(std::begin(kLineFailures), std::end(kLineFailures), result) != std::end(kLineFailures);
}

}  // namespace

FieldCard::FieldCard(reader::Reader& reader, const Generation& generation)
    : reader_(reader), generation_(generation) {}

// The UID, ATS, card type and loaded keys stay: afterFailure still compares the UID, and keys
// outlive a power cycle.
void FieldCard::forget() {
    powered_ = false;
    atr_.clear();
    authenticatedSector_.reset();
}

int32_t FieldCard::activate() {
    Bytes uid;
    uint16_t atqa = 0;
    uint8_t sak = 0;
    const int32_t result = reader_.OpenCardExt(generation_.activationMode, uid, atqa, sak);
    if (result < 0) return result;
    // The members change only once the type and UID are accepted, so a failed activation leaves
    // the previous card's values in place.
    const std::optional<FieldCardType> type = CardTypeOfSak(sak);
    if (!type || uid.empty()) return ErrCardType;
    uid_ = std::move(uid);
    type_ = *type;
    return ResultOk;
}

// RP readers ask the activated card; DP readers activate it again with RATS
// through the field's seat.
int32_t FieldCard::readAts(Bytes& ats) {
    const int32_t result =
        generation_.fieldSeat == kNoSeat ? reader_.Rats(ats) : reader_.SmartCardReset(generation_.fieldSeat, ats);
    return result < 0 ? result : ResultOk;
}

int32_t FieldCard::PowerUp(Bytes& atr) {
    forget();
    // A storage card never fills the ATS, so without this it would show the historical bytes of
    // the card before it.
    ats_.clear();
    int32_t result = activate();
    if (result < 0) return result;
    if (type_.iso14443_4) {
        result = readAts(ats_);
        if (result < 0) return result;
        atr_ = Iso14443_4Atr(AtsHistoricalBytes(ats_));
    } else {
        atr_ = StorageCardAtr(type_.storage);
    }
    // Set last: a failure in activation or in reading the ATS leaves the slot unpowered.
    powered_ = true;
    atr = atr_;
    return ResultOk;
}

int32_t FieldCard::PowerDown() {
    // Saved first because forget() clears it; an unpowered field gets no command at all.
    const bool wasPowered = powered_;
    forget();
    if (!wasPowered) return ResultOk;
    const int32_t result =
        generation_.fieldSeat == kNoSeat ? reader_.Halt() : reader_.SmartCardPowerDown(generation_.fieldSeat);
    // A card that has left the field may refuse this, which still counts as powered down; only a
    // reader that does not answer is an error.
    return result < 0 && lineFailed(result) ? result : ResultOk;
}

// An exact match, not a mask: T=0 and T=1 requested together (3) are refused.
bool FieldCard::AcceptsProtocol(uint32_t protocol) const { return powered_ && protocol == kProtocolT1; }

int32_t FieldCard::Transmit(ByteView apdu, std::size_t room, Bytes& response) {
    if (!powered_) return ErrCardNotPowered;
    Bytes answer;
    // Checked before the card type, so pseudo-APDUs are answered here for ISO 14443-4 cards too
    // and do not reach the card.
    if (IsPseudoApdu(apdu)) {
        answer = AnswerPseudoApdu(*this, apdu);
    } else if (!type_.iso14443_4) {
        answer = StatusWord(kSwNotSupported);
    } else {
        const int32_t result = exchangeApdu(apdu, answer);
        if (result < 0) return result;
    }
    if (answer.size() > room) return ErrBufferOverflow;
    response = std::move(answer);
    return ResultOk;
}

int32_t FieldCard::exchangeApdu(ByteView apdu, Bytes& response) {
    // Without a seat for the field there is no way to pass an APDU on, so RP readers stop here.
    if (generation_.fieldSeat == kNoSeat) return ErrCommandUnsupported;
    if (apdu.size() > kShortApduIn) return ErrDataLength;
    const int32_t result = reader_.SmartCardCommand(generation_.fieldSeat, Bytes(apdu.begin(), apdu.end()), response);
    if (result < 0) {
        // The card's protocol state is gone with the failed exchange.
        forget();
        lost_ = true;
        return result;
    }
    // An answer holds at least the two bytes of its status word.
    return response.size() < 2 ? ErrFrameFormat : ResultOk;
}

Bytes FieldCard::HistoricalBytes() const { return AtsHistoricalBytes(ats_); }

uint16_t FieldCard::LoadKey(uint8_t keySlot, ByteView key) {
    if (keySlot >= kKeySlots) return kSwRefused;
    // The key is only kept here; the card first sees it in Authenticate.
    keys_[keySlot] = Bytes(key.begin(), key.end());
    return kSwOk;
}

bool FieldCard::blockExists(uint32_t block) const { return block < static_cast<uint32_t>(BlocksOf(type_.storage)); }

uint16_t FieldCard::Authenticate(uint32_t block, uint8_t keyType, uint8_t keySlot) {
    // Dropped before the checks, so even a refused attempt closes the sector that was open.
    authenticatedSector_.reset();
    if (!blockExists(block) || keySlot >= kKeySlots || !keys_[keySlot]) return kSwRefused;
    const uint32_t sector = SectorOfBlock(block);
    const uint8_t mode = keyType == kKeyTypeA ? generation_.keyAMode : generation_.keyBMode;
    const int32_t result = reader_.MifareAuth(mode, sector, *keys_[keySlot]);
    if (result < 0) return afterFailure(result);
    // Access is kept by sector: authenticating block 5 opens sector 1, thus blocks 4 to 7, and
    // block 130 opens sector 32, blocks 128 to 143.
    authenticatedSector_ = sector;
    return kSwOk;
}

uint16_t FieldCard::ReadBlock(uint32_t block, Bytes& data) {
    if (!blockExists(block)) return kSwRefused;
    // With no sector open the optional is empty and differs from every sector, so this also covers
    // a missing authentication.
    if (authenticatedSector_ != SectorOfBlock(block)) return kSwNotAuthenticated;
    Bytes read;
    const int32_t result = reader_.MifareRead(block, read);
    if (result < 0) return afterFailure(result);
    if (read.size() != kMifareBlockBytes) return kSwRefused;
    data = std::move(read);
    return kSwOk;
}

uint16_t FieldCard::UpdateBlock(uint32_t block, ByteView data) {
    if (!blockExists(block)) return kSwRefused;
    if (authenticatedSector_ != SectorOfBlock(block)) return kSwNotAuthenticated;
    const int32_t result = reader_.MifareWrite(block, Bytes(data.begin(), data.end()));
    return result < 0 ? afterFailure(result) : kSwOk;
}

// A Mifare card drops out of its session after a refused operation; the
// next authentication needs it activated again. A card that does not
// answer the activation, or another card in its place, is gone.
uint16_t FieldCard::afterFailure(int32_t result) {
    authenticatedSector_.reset();
    // Copied because activate() overwrites uid_ with whatever card it finds.
    const Bytes uid = uid_;
    if (activate() < 0 || uid_ != uid) {
        forget();
        lost_ = true;
    }
    // The status word tells of the failed operation, whatever the activation gave. If the same
    // card is back the slot stays powered, but its sector must be authenticated again.
    return result == ErrNotAuthenticated ? kSwNotAuthenticated : kSwRefused;
}

Presence FieldCard::Look() {
    // Told before the field is searched, so a card swapped for another is seen as a removal first;
    // the next look can find the new one.
    if (lost_) {
        lost_ = false;
        return Presence::Absent;
    }
    if (powered_) return Presence::Present;
    return lookForCard();
}

// With nothing powered a look may activate: DP readers tell the field's
// card in their card status, RP readers are asked for a card.
Presence FieldCard::lookForCard() {
    int32_t result = 0;
    bool found = false;
    if (generation_.fieldInStatus) {
        int32_t state = 0;
        result = reader_.GetCardStatus(generation_.fieldSeat, state);
        found = result >= 0 && state > 0;
    } else {
        uint16_t atqa = 0;
        result = reader_.Request(generation_.activationMode, atqa);
        found = result >= 0;
    }
    // Other negative codes mean that no card answered, which is an ordinary absence.
    if (result < 0 && lineFailed(result)) return Presence::Failed;
    return found ? Presence::Present : Presence::Absent;
}

}  // namespace zt::pcsc
