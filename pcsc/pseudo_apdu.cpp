/*
 * Answers class FF commands by looking up INS in a constant table and calling the function of the
 * row found. That function checks the APDU's length before it reads parameters or data, then calls
 * the StorageCard and turns the outcome into a response. Refusals are a bare status word; data is
 * sent together with 9000. AnswersFromKeptData uses the same lookup, so a new command needs one
 * table row that also says whether it needs blocks and whether kept data answers it.
 */
#include "pseudo_apdu.h"

namespace zt::pcsc {
namespace {

constexpr std::size_t kHeader = 4;  // CLA INS P1 P2
constexpr std::size_t kP1 = 2, kP2 = 3, kP3 = 4, kData = 5;

constexpr uint8_t kUidData = 0x00;
constexpr uint8_t kHistoricalData = 0x01;
constexpr uint8_t kVolatileKey = 0x00;
constexpr uint8_t kAuthenticateVersion = 0x01;
constexpr std::size_t kAuthenticateBytes = 5;
constexpr std::size_t kMostShortAnswerData = 256;

Bytes withStatus(Bytes data, uint16_t sw) {
    appendBe16(data, sw);
    return data;
}

// Header and Le, or header, Lc and exactly Lc bytes.
bool hasLe(ByteView apdu) { return apdu.size() == kHeader + 1; }
// Both the total size and Lc must match, so a key load is exactly 11 bytes with Lc 6, and a
// trailing Le is refused. Once this holds, `lc` bytes from kData on can be read.
bool hasData(ByteView apdu, std::size_t lc) { return apdu.size() == kData + lc && apdu[kP3] == lc; }

// Le 00 asks for all there is (at most the 256 bytes of a short answer); a
// smaller Le than the data is answered with the exact length (6C 00: 256).
Bytes dataAsked(Bytes data, uint8_t le) {
    // Empty data, such as the historical bytes of a card without them, is reported as not
    // supported, not as an empty success.
    if (data.empty() || data.size() > kMostShortAnswerData) return StatusWord(kSwNotSupported);
    // A 7-byte UID asked for with Le 04 is answered 6C 07. An Le larger than the data is no error:
    // the data comes back at its own length.
    if (le != 0 && le < data.size()) return StatusWord(static_cast<uint16_t>(kSwExactLength | (data.size() & 0xFF)));
    return withStatus(std::move(data), kSwOk);
}

Bytes getData(StorageCard& card, ByteView apdu) {
    if (!hasLe(apdu)) return StatusWord(kSwWrongLength);
    if (apdu[kP2] != 0) return StatusWord(kSwNotSupported);
    switch (apdu[kP1]) {
        case kUidData: return dataAsked(card.Uid(), apdu[kP3]);
        case kHistoricalData: return dataAsked(card.HistoricalBytes(), apdu[kP3]);
        default: return StatusWord(kSwNotSupported);
    }
}

Bytes loadKey(StorageCard& card, ByteView apdu) {
    if (!hasData(apdu, kMifareKeyBytes)) return StatusWord(kSwWrongLength);
    if (apdu[kP1] != kVolatileKey) return StatusWord(kSwNotSupported);
    return StatusWord(card.LoadKey(apdu[kP2], apdu.subspan(kData)));
}

// Data: version 01, block (2 bytes), key type 60 or 61, key slot.
Bytes authenticate(StorageCard& card, ByteView apdu) {
    if (!hasData(apdu, kAuthenticateBytes)) return StatusWord(kSwWrongLength);
    const ByteView data = apdu.subspan(kData);
    if (data[0] != kAuthenticateVersion || (data[3] != kKeyTypeA && data[3] != kKeyTypeB))
        return StatusWord(kSwNotSupported);
    // Data 01 00 04 60 00 asks for block 4 with key type A from slot 0.
    return StatusWord(card.Authenticate(readBe16(data, 1), data[3], data[4]));
}

// P1 is the high byte: P1 01 and P2 02 name block 258.
uint32_t blockOf(ByteView apdu) { return readBe16(apdu, kP1); }

Bytes readBinary(StorageCard& card, ByteView apdu) {
    // Le must be exactly 16; unlike in getData, 00 does not stand for all there is.
    if (!hasLe(apdu) || apdu[kP3] != kMifareBlockBytes) return StatusWord(kSwWrongLength);
    Bytes data;
    const uint16_t sw = card.ReadBlock(blockOf(apdu), data);
    // On failure, whatever ReadBlock left in `data` is dropped.
    return sw == kSwOk ? withStatus(std::move(data), sw) : StatusWord(sw);
}

Bytes updateBinary(StorageCard& card, ByteView apdu) {
    if (!hasData(apdu, kMifareBlockBytes)) return StatusWord(kSwWrongLength);
    return StatusWord(card.UpdateBlock(blockOf(apdu), apdu.subspan(kData)));
}

struct PseudoCommand {
    uint8_t ins;
    bool needsBlocks;  // only for cards with blocks and keys
    bool keptData;     // answered from what the driver keeps of the card
    Bytes (*answer)(StorageCard& card, ByteView apdu);
};

constexpr PseudoCommand kCommands[] = {
    {0xCA, false, true, getData},     {0x82, true, false, loadKey},      {0x86, true, false, authenticate},
    {0xB0, true, false, readBinary},  {0xD6, true, false, updateBinary},
};

const PseudoCommand* commandOf(ByteView apdu) {
    // The size is tested first, since the class and INS bytes are read next.
    if (apdu.size() < kHeader || apdu[0] != kPseudoApduClass) return nullptr;
    for (const PseudoCommand& command : kCommands)
        if (command.ins == apdu[1]) return &command;
    return nullptr;
}

}  // namespace

Bytes StatusWord(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

bool IsPseudoApdu(ByteView apdu) { return !apdu.empty() && apdu[0] == kPseudoApduClass; }

bool AnswersFromKeptData(ByteView apdu) {
    const PseudoCommand* command = commandOf(apdu);
    return command != nullptr && command->keptData;
}

Bytes AnswerPseudoApdu(StorageCard& card, ByteView apdu) {
    // Caught here because commandOf also gives null for a short APDU, which would then be answered
    // as not supported instead of wrong length.
    if (apdu.size() < kHeader) return StatusWord(kSwWrongLength);
    const PseudoCommand* command = commandOf(apdu);
    if (command == nullptr) return StatusWord(kSwNotSupported);
    // Refused before the handler runs, so on a card without blocks a malformed key load gets 6A81,
    // not 6700.
    if (command->needsBlocks && !card.HasBlocks()) return StatusWord(kSwNotSupported);
    return command->answer(card, apdu);
}

}  // namespace zt::pcsc
