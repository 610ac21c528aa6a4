#include "field_card.h"

#include <algorithm>

#include "protocol/dp_tunnel.h"

namespace zt::pcsc {
namespace {

// Codes that say the reader itself did not answer, not the card.
constexpr int32_t kLineFailures[] = {ErrPortInit,   ErrPortNotOpen, ErrDeviceNotConnected, ErrPortIo,
                                     ErrNoResponse, ErrTimeout,     ErrFrameFormat};

bool lineFailed(int32_t result) {
    return std::find(std::begin(kLineFailures), std::end(kLineFailures), result) != std::end(kLineFailures);
}

// ISO 14443-3 single, double and triple size.
constexpr std::size_t kUidSizes[] = {4, 7, 10};

bool uidSizeKnown(std::size_t size) {
    return std::find(std::begin(kUidSizes), std::end(kUidSizes), size) != std::end(kUidSizes);
}

// The field's state in a DP reader's card status while its card is powered.
constexpr int32_t kPoweredCardState = 2;
// A DP field card's APDU travels in the front-end's data exchange: 40 01, then the APDU.
constexpr std::size_t kDataExchangeHeader = 2;

}  // namespace

FieldCard::FieldCard(reader::Reader& reader, const Generation& generation, FieldTimes times)
    : reader_(reader), generation_(generation), times_(times) {}

void FieldCard::forget() {
    powered_ = false;
    atr_.clear();
    authenticated_.reset();
}

// The card went while powered: pcscd is told that it is absent, even when a
// card is back by its next look.
void FieldCard::lose() {
    forget();
    goneUntil_ = Clock::now() + times_.goneShownFor;
}

int32_t FieldCard::activate() {
    Bytes uid;
    uint16_t atqa = 0;
    uint8_t sak = 0;
    const int32_t result = reader_.OpenCardExt(generation_.activationMode, uid, atqa, sak);
    if (result < 0) return result;
    const std::optional<FieldCardType> type = CardTypeOfSak(sak);
    if (!type) return ErrCardType;
    if (!uidSizeKnown(uid.size())) return ErrDataLength;
    uid_ = std::move(uid);
    type_ = *type;
    heard();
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
    goneUntil_.reset();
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

// RP readers answer no APDU of a field card: the pseudo-APDUs are short ones.
std::size_t FieldCard::MostApduIn() const {
    return generation_.fieldSeat == kNoSeat ? kShortApduIn
                                            : reader::protocol::kMaxChipCommandBytes - kDataExchangeHeader;
}

int32_t FieldCard::Transmit(ByteView apdu, std::size_t room, Bytes& response) {
    if (!powered_) return ErrCardNotPowered;
    Bytes answer;
    if (AnswersFromKeptData(apdu)) {
        const int32_t result = checkCard();
        if (result < 0) return result;
    }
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
    if (generation_.fieldSeat == kNoSeat) return ErrCommandUnsupported;
    if (apdu.size() > MostApduIn()) return ErrDataLength;
    const int32_t result = reader_.SmartCardCommand(generation_.fieldSeat, Bytes(apdu.begin(), apdu.end()), response);
    if (result < 0) {
        // The card's protocol state is gone with the failed exchange.
        lose();
        return result;
    }
    heard();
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

bool FieldCard::authenticatedFor(uint32_t block) const {
    return authenticated_ && authenticated_->sector == SectorOfBlock(block);
}

uint16_t FieldCard::Authenticate(uint32_t block, uint8_t keyType, uint8_t keySlot) {
    authenticated_.reset();
    if (!blockExists(block) || keySlot >= kKeySlots || !keys_[keySlot]) return kSwRefused;
    Authentication authentication{SectorOfBlock(block),
                                  keyType == kKeyTypeA ? generation_.keyAMode : generation_.keyBMode, *keys_[keySlot]};
    const int32_t result = reader_.MifareAuth(authentication.mode, authentication.sector, authentication.key);
    if (result < 0) return afterFailure(result);
    heard();
    authenticated_ = std::move(authentication);
    return kSwOk;
}

uint16_t FieldCard::ReadBlock(uint32_t block, Bytes& data) {
    if (!blockExists(block)) return kSwRefused;
    if (!authenticatedFor(block)) return kSwNotAuthenticated;
    Bytes read;
    const int32_t result = reader_.MifareRead(block, read);
    if (result < 0) return afterFailure(result);
    heard();
    if (read.size() != kMifareBlockBytes) return kSwRefused;
    data = std::move(read);
    return kSwOk;
}

uint16_t FieldCard::UpdateBlock(uint32_t block, ByteView data) {
    if (!blockExists(block)) return kSwRefused;
    if (!authenticatedFor(block)) return kSwNotAuthenticated;
    const int32_t result = reader_.MifareWrite(block, Bytes(data.begin(), data.end()));
    if (result < 0) return afterFailure(result);
    heard();
    return kSwOk;
}

// A Mifare card drops out of its session after a refused operation; the
// next authentication needs it activated again. Only a card that is not
// there is lost: a reader that did not answer tells nothing of it, and the
// next look asks again.
uint16_t FieldCard::afterFailure(int32_t result) {
    authenticated_.reset();
    if (activateSameCard() == ErrNoCard) lose();
    return result == ErrNotAuthenticated ? kSwNotAuthenticated : kSwRefused;
}

// The same card answers the activation; an authentication it had is made
// again, so that a check leaves the application's session as it was.
int32_t FieldCard::activateSameCard() {
    const Bytes uid = uid_;
    const int32_t result = activate();
    if (result < 0) return lineFailed(result) ? result : ErrNoCard;
    if (uid_ != uid) return ErrNoCard;
    if (authenticated_ && reader_.MifareAuth(authenticated_->mode, authenticated_->sector, authenticated_->key) < 0)
        authenticated_.reset();
    return ResultOk;
}

int32_t FieldCard::poweredInStatus() {
    int32_t state = 0;
    const int32_t result = reader_.GetCardStatus(generation_.fieldSeat, state);
    if (result < 0) return lineFailed(result) ? result : ErrNoCard;
    return state == kPoweredCardState ? ResultOk : ErrNoCard;
}

int32_t FieldCard::checkCard() {
    const int32_t result = generation_.fieldInStatus ? poweredInStatus() : activateSameCard();
    if (result == ErrNoCard) lose();
    return result;
}

// Activating an RP reader's card again loses nothing while no sector is
// authenticated.
bool FieldCard::dueForCheck() const {
    return generation_.fieldInStatus || !authenticated_ || Clock::now() - lastHeard_ >= times_.idleBeforeCheck;
}

Presence FieldCard::Look() {
    if (powered_ && dueForCheck() && lineFailed(checkCard())) return Presence::Failed;
    if (goneUntil_) {
        if (Clock::now() >= *goneUntil_) goneUntil_.reset();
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
