// RP Mifare Classic: authentication with a given or a stored key, key
// loading, block read and write, and value blocks.

#include <utility>

#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "reader/mifare_classic.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

// Modes 0 and 1 pass; from 2 on the answer is ErrPasswordType.
constexpr uint8_t kHighestKeyType = 1;  // key A or key B
constexpr std::size_t kKeySize = 6;
// Two hex digits for each key byte, so 12 characters.
constexpr std::size_t kKeyTextSize = 2 * kKeySize;

// Sector checks come first, then the key type, then the key.
int32_t checkSector(uint32_t sector) { return sector > mifare::kHighestSector ? ErrSectorNumber : ResultOk; }
int32_t checkKeyType(uint8_t keyType) { return keyType > kHighestKeyType ? ErrPasswordType : ResultOk; }
int32_t checkKey(const Bytes& key) { return key.size() != kKeySize ? ErrDataLength : ResultOk; }

// Keeps the low eight bits, as block and sector numbers travel in one byte.
uint8_t lowByte(uint32_t value) { return static_cast<uint8_t>(value); }

Bytes blockRequest(uint32_t block) { return Bytes{lowByte(block)}; }

// Block 5 with value 10 becomes 05 0A 00 00 00. The cast keeps the two's complement bits, so -1
// travels as FF FF FF FF.
Bytes valueRequest(uint32_t block, int32_t value) {
    Bytes request = blockRequest(block);
    appendLe32(request, static_cast<uint32_t>(value));
    return request;
}

}  // namespace

int32_t ReaderRP::MifareAuthHex(uint8_t mode, uint32_t sector, const std::string& keyHex) {
    // Runs before the checks in MifareAuth, so a key text of the wrong length is reported even
    // when the sector is wrong too.
    if (keyHex.size() != kKeyTextSize) return ErrDataLength;
    Bytes key;
    const int32_t decoded = mifare::DecodeKeyText(keyHex, key);
    if (decoded < 0) return decoded;
    return MifareAuth(mode, sector, key);
}

int32_t ReaderRP::MifareAuth(uint8_t mode, uint32_t sector, const Bytes& key) {
    // All checks are evaluated while the list is built, and the first failure in list order is
    // returned; reordering them changes which error a caller sees.
    for (int32_t check : {checkSector(sector), checkKeyType(mode), checkKey(key)})
        if (check < 0) return check;
    // Authentication addresses a block, so the sector is turned into its first one: sector 2
    // becomes block 8. With the key the record has eight bytes.
    Bytes request{mode, mifare::FirstBlockOf(sector)};
    request.insert(request.end(), key.begin(), key.end());
    return rpdevice::SendOnly(*this, rp::kMifareAuth, std::move(request));
}

// A block is 16 bytes; an answer of any other length is no block, and the
// caller would take the rest of its buffer for card data.
int32_t ReaderRP::MifareRead(uint32_t block, Bytes& data) {
    if (const int32_t check = mifare::CheckBlock(block); check < 0) return check;
    Bytes answer;
    const int32_t result = rpdevice::Fetch(*this, rp::kMifareRead, blockRequest(block), answer);
    if (result < 0) return result;
    if (answer.size() != mifare::kBlockSize) return ErrFrameFormat;
    // Moved only after the size check, so a failed read leaves the caller's data alone.
    data = std::move(answer);
    return rpdevice::CountOf(data);
}

int32_t ReaderRP::MifareWrite(uint32_t block, const Bytes& data) {
    if (const int32_t check = mifare::CheckBlock(block); check < 0) return check;
    Bytes request = blockRequest(block);
    // The data follows the block number directly, so 16 bytes make a record of 17.
    request.insert(request.end(), data.begin(), data.end());
    return rpdevice::SendOnly(*this, rp::kMifareWrite, std::move(request));
}

// The block's own number is stored as the address byte, which MifareReadVal later passes to
// IsValueBlock. A bad block number is still refused by MifareWrite before anything is sent.
int32_t ReaderRP::MifareInitVal(uint32_t block, int32_t value) {
    return MifareWrite(block, mifare::ValueBlock(value, lowByte(block)));
}

int32_t ReaderRP::MifareReadVal(uint32_t block, int32_t& value) {
    // Repeats the check of MifareRead on purpose: the test after the read turns any failure into
    // ErrDataLength, so a bad block number would lose its own error code.
    if (const int32_t check = mifare::CheckBlock(block); check < 0) return check;
    Bytes data;
    const int32_t result = MifareRead(block, data);
    if (result != static_cast<int32_t>(mifare::kBlockSize) || data.size() != mifare::kBlockSize) return ErrDataLength;
    if (!mifare::IsValueBlock(data, lowByte(block))) return ErrNotValueBlock;
    // The value's first copy is stored low byte first: FE FF FF FF gives -2.
    value = static_cast<int32_t>(readLe32(data, 0));
    return static_cast<int32_t>(mifare::kBlockSize);
}

// The card computes into its transfer buffer; the transfer stores it back.
int32_t ReaderRP::MifareIncrement(uint32_t block, int32_t value) {
    if (const int32_t check = mifare::CheckBlock(block); check < 0) return check;
    const int32_t result = rpdevice::SendOnly(*this, rp::kMifareIncrement, valueRequest(block, value));
    // Stopping here keeps a failed increment from being followed by a transfer of whatever the
    // buffer holds.
    if (result < 0) return result;
    return MifareTransfer(block);
}

int32_t ReaderRP::MifareDecrement(uint32_t block, int32_t value) {
    if (const int32_t check = mifare::CheckBlock(block); check < 0) return check;
    const int32_t result = rpdevice::SendOnly(*this, rp::kMifareDecrement, valueRequest(block, value));
    if (result < 0) return result;
    // Until this transfer succeeds the block keeps its old value; the transfer's result becomes
    // the result of the whole operation.
    return MifareTransfer(block);
}

// Only loads the block into the transfer buffer. Unlike increment and decrement no transfer
// follows, so the caller sends it, and may name another block to copy the value there.
int32_t ReaderRP::MifareRestore(uint32_t block) {
    if (const int32_t check = mifare::CheckBlock(block); check < 0) return check;
    return rpdevice::SendOnly(*this, rp::kMifareRestore, blockRequest(block));
}

int32_t ReaderRP::MifareTransfer(uint32_t block) {
    if (const int32_t check = mifare::CheckBlock(block); check < 0) return check;
    return rpdevice::SendOnly(*this, rp::kMifareTransfer, blockRequest(block));
}

int32_t ReaderRP::MifareLoadKeyHex(uint8_t mode, uint32_t sector, const std::string& keyHex) {
    Bytes key;
    // No length test comes first, unlike in MifareAuthHex; the decoder and then checkKey judge the
    // key.
    const int32_t decoded = mifare::DecodeKeyText(keyHex, key);
    if (decoded < 0) return decoded;
    return MifareLoadKey(mode, sector, key);
}

// The device's key store is indexed by sector, so the sector number itself
// travels, and any value the device accepts is passed on.
int32_t ReaderRP::MifareLoadKey(uint8_t mode, uint32_t sector, const Bytes& key) {
    for (int32_t check : {checkKeyType(mode), checkKey(key)})
        if (check < 0) return check;
    // Same layout as the authentication record, but the second byte is the sector and not its
    // first block.
    Bytes request{mode, lowByte(sector)};
    request.insert(request.end(), key.begin(), key.end());
    return rpdevice::SendOnly(*this, rp::kMifareLoadKey, std::move(request));
}

int32_t ReaderRP::MifareAuthLoad(uint8_t mode, uint32_t sector) {
    for (int32_t check : {checkSector(sector), checkKeyType(mode)})
        if (check < 0) return check;
    // The record of MifareAuth without the key, which the device takes from its own store;
    // MifareLoadKey puts it there.
    return rpdevice::SendOnly(*this, rp::kMifareAuthLoad, {mode, mifare::FirstBlockOf(sector)});
}

}  // namespace zt::reader
