// DP Mifare Classic: every card command is a data exchange through the
// front-end; the library checks value blocks and value ranges itself, since
// the older readers report only the card's status byte.
#include <utility>

#include "command/dp_codes.h"
#include "reader/mifare_classic.h"
#include "reader/reader_dp.h"
#include "reader/reader_dp_support.h"

namespace zt::reader {
namespace {

namespace dp = command::dp;


constexpr std::size_t kKeySize = 6;
constexpr std::size_t kKeyTextSize = 2 * kKeySize;
constexpr uint32_t kHighestValue = 0xFFFFFFFE;

// Modes 0, 1, 254 and 255 authenticate with key A, the others with key B.
uint8_t authCommandFor(uint8_t mode) { return static_cast<uint8_t>(mode + 2) <= 3 ? dp::kMifareAuthKeyA : dp::kMifareAuthKeyB; }

// One card command with the front-end's status rule; `answer` receives what
// the front-end answered, its status byte first.
int32_t cardCommand(Reader& reader, uint8_t command, ByteView data, Bytes& answer) {
    return dpdevice::FrontEndStatus(dpdevice::ChipData(reader, command, data, answer), answer);
}

// A card command on one block, followed by `more`.
int32_t blockCommand(Reader& reader, uint8_t command, uint32_t block, ByteView more, Bytes& answer) {
    if (const int32_t checked = mifare::CheckBlock(block); checked < 0) return checked;
    Bytes data{static_cast<uint8_t>(block)};
    data.insert(data.end(), more.begin(), more.end());
    return cardCommand(reader, command, data, answer);
}

int32_t blockCommand(Reader& reader, uint8_t command, uint32_t block, ByteView more = {}) {
    Bytes answer;
    return blockCommand(reader, command, block, more, answer);
}

// The card's answer to a block read, without the front-end's status byte.
// Its length is not judged here: a block read and a value read refuse a
// wrong length each with a code of their own.
int32_t readBlock(Reader& reader, uint32_t block, Bytes& data) {
    Bytes answer;
    const int32_t result = blockCommand(reader, dp::kMifareRead, block, {}, answer);
    if (result == ResultOk) data.assign(answer.begin() + 1, answer.end());
    return result;
}

// Increment and decrement: the value must stay inside the card's range
// (checked here, before anything is sent), then the transfer stores it.
using RangeCheck = bool (*)(uint32_t current, uint32_t amount);

bool incrementFits(uint32_t current, uint32_t amount) { return kHighestValue - current >= amount; }
bool decrementFits(uint32_t current, uint32_t amount) { return current >= amount; }

int32_t changeValue(ReaderDP& reader, uint8_t command, RangeCheck fits, uint32_t block, int32_t amount) {
    if (const int32_t checked = mifare::CheckBlock(block); checked < 0) return checked;
    int32_t current = 0;
    if (reader.MifareReadVal(block, current) != ResultOk) return dp::kErrValueBlockUnread;
    const auto operand = static_cast<uint32_t>(amount);
    if (!fits(static_cast<uint32_t>(current), operand)) return dp::kErrBadCardData;
    Bytes more;
    appendLe32(more, operand);
    const int32_t changed = blockCommand(reader, command, block, more);
    if (changed != ResultOk) return changed;
    return reader.MifareTransfer(block);
}

}  // namespace

int32_t ReaderDP::MifareAuthHex(uint8_t mode, uint32_t sector, const std::string& keyHex) {
    if (keyHex.size() != kKeyTextSize) return dp::kErrBadCardData;
    Bytes key;
    const int32_t decoded = mifare::DecodeKeyText(keyHex, key);
    if (decoded < 0) return decoded;
    return MifareAuth(mode, sector, key);
}

int32_t ReaderDP::MifareAuth(uint8_t mode, uint32_t sector, const Bytes& key) {
    if (key.size() != kKeySize) return dp::kErrKeyOrBlockLength;
    const std::lock_guard<std::recursive_mutex> state(Impl().Lock());  // the stored UID
    if (cardUid.empty()) return dp::kErrNoCardData;
    Bytes more = key;
    more.insert(more.end(), cardUid.begin(), cardUid.end());
    return blockCommand(*this, authCommandFor(mode), mifare::FirstBlockOf(sector), more);
}

int32_t ReaderDP::MifareRead(uint32_t block, Bytes& data) {
    Bytes read;
    const int32_t result = readBlock(*this, block, read);
    if (result != ResultOk) return dpdevice::UnlessUnwritten(result);
    if (read.size() != mifare::kBlockSize) return ErrFrameFormat;
    data = std::move(read);
    return ResultOk;
}

int32_t ReaderDP::MifareWrite(uint32_t block, const Bytes& data) {
    if (data.size() != mifare::kBlockSize) return dp::kErrKeyOrBlockLength;
    return blockCommand(*this, dp::kMifareWrite, block, data);
}

int32_t ReaderDP::MifareInitVal(uint32_t block, int32_t value) {
    return MifareWrite(block, mifare::ValueBlock(value, static_cast<uint8_t>(block)));
}

int32_t ReaderDP::MifareReadVal(uint32_t block, int32_t& value) {
    if (const int32_t checked = mifare::CheckBlock(block); checked < 0) return checked;
    Bytes data;
    if (readBlock(*this, block, data) != ResultOk) return dp::kErrValueBlockUnread;
    if (!mifare::IsValueBlock(data, static_cast<uint8_t>(block))) return dp::kErrNotValueBlock;
    value = static_cast<int32_t>(readLe32(data, 0));
    return ResultOk;
}

int32_t ReaderDP::MifareIncrement(uint32_t block, int32_t amount) {
    return changeValue(*this, dp::kMifareIncrement, incrementFits, block, amount);
}

int32_t ReaderDP::MifareDecrement(uint32_t block, int32_t amount) {
    return changeValue(*this, dp::kMifareDecrement, decrementFits, block, amount);
}

int32_t ReaderDP::MifareRestore(uint32_t block) { return blockCommand(*this, dp::kMifareRestore, block); }

int32_t ReaderDP::MifareTransfer(uint32_t block) { return blockCommand(*this, dp::kMifareTransfer, block); }

}  // namespace zt::reader
