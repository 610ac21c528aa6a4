/*
 * Simulates a contactless card as a state machine over an array of 16-byte blocks. A request makes
 * the card ready, a select with its UID makes it active, and an authentication then opens one
 * sector for block operations. Value operations compute into a transfer buffer, and only Transfer
 * writes the result to a block. Public methods that touch changeable state take the lock
 * themselves, while the private helpers expect it to be held. Block, SetBlock and SetSectorKeys
 * reach the memory directly, whatever the state.
 */
#include "mifare_classic_card.h"

#include <algorithm>

#include "rp_status.h"

namespace zt::sim {
namespace {

namespace st = rpstatus;

constexpr int kSmallSectors = 32;
constexpr int kSmallSectorBlocks = 4;
constexpr int kLargeSectorBlocks = 16;
// 32 sectors of 4 blocks put the first large sector at block 128.
constexpr int kFirstLargeBlock = kSmallSectors * kSmallSectorBlocks;
constexpr std::size_t kBlockSize = 16;
constexpr uint8_t kTransportAccess[4] = {0xFF, 0x07, 0x80, 0x69};

// The trailer is the last block of its sector. Block 7 is in sector 1, which starts at 4 and has 4
// blocks, so 4 + 4 - 1 = 7 makes it a trailer; in the large sectors the first one is block 143.
bool isTrailer(int block) {
    const int sector = MifareClassicCard::SectorOfBlock(block);
    return block == MifareClassicCard::FirstBlockOfSector(sector) + MifareClassicCard::BlocksInSector(sector) - 1;
}

struct ParsedValue {
    int32_t value;
    uint8_t address;
};

// Accepts a block only when all its redundant copies agree: the value in bytes 0-3 and 8-11, its
// complement in 4-7, the address byte in 12 and 14, and its complement in 13 and 15.
std::optional<ParsedValue> parseValueBlock(const std::array<uint8_t, 16>& b) {
    for (int i = 0; i < 4; ++i) {
        // The cast is needed because ~ works on int: without it the complement would have high
        // bits set and never equal a byte.
        if (b[i] != b[i + 8] || b[i] != static_cast<uint8_t>(~b[i + 4])) return std::nullopt;
    }
    if (b[12] != b[14] || b[13] != b[15] || b[12] != static_cast<uint8_t>(~b[13])) return std::nullopt;
    return ParsedValue{static_cast<int32_t>(readLe32(ByteView(b.data(), 4), 0)), b[12]};
}

}  // namespace

MifareClassicCard::MifareClassicCard(Bytes uid, Size size)
    : uid_(std::move(uid)),
      size_(size),
      atqa_(size == Size::Classic1K ? 0x0004 : 0x0002),
      sak_(size == Size::Classic1K ? 0x08 : 0x18) {
    // Must match SectorCount: 16 sectors of 4 make 64 blocks, and 32 of 4 plus 8 of 16 make 256.
    blocks_.resize(size == Size::Classic1K ? 64 : 256);
    for (auto& block : blocks_) block.fill(0);
    for (int s = 0; s < SectorCount(); ++s) {
        // Trailer layout: key A in bytes 0-5, access bytes in 6-9, key B in 10-15. SetSectorKeys
        // and Authenticate use the same offsets.
        auto& trailer = blocks_[FirstBlockOfSector(s) + BlocksInSector(s) - 1];
        std::fill(trailer.begin(), trailer.begin() + 6, 0xFF);
        std::copy(std::begin(kTransportAccess), std::end(kTransportAccess), trailer.begin() + 6);
        std::fill(trailer.begin() + 10, trailer.end(), 0xFF);
    }
    writeManufacturerBlock();
}

// With the default UID on a 1K card the block starts 11 22 33 44, then the check byte, then 08 04
// 00.
void MifareClassicCard::writeManufacturerBlock() {
    auto& block = blocks_[0];
    block.fill(0);
    std::size_t at = 0;
    for (; at < uid_.size() && at < kBlockSize; ++at) block[at] = uid_[at];
    // Only a 4-byte UID gets a check byte here; for other lengths the SAK follows the UID
    // directly.
    if (uid_.size() == 4) block[at++] = xorOf(uid_);
    // A UID longer than 13 bytes leaves no room for these three, and they are left out.
    if (at + 3 <= kBlockSize) {
        block[at++] = sak_;
        block[at++] = static_cast<uint8_t>(atqa_);
        block[at++] = static_cast<uint8_t>(atqa_ >> 8);
    }
}

Bytes MifareClassicCard::Uid() const {
    std::lock_guard<std::mutex> guard(lock_);
    return uid_;
}
uint16_t MifareClassicCard::Atqa() const {
    std::lock_guard<std::mutex> guard(lock_);
    return atqa_;
}
uint8_t MifareClassicCard::Sak() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sak_;
}
// Changes what Request answers from now on; block 0 keeps the ATQA written at construction.
void MifareClassicCard::SetAtqa(uint16_t atqa) {
    std::lock_guard<std::mutex> guard(lock_);
    atqa_ = atqa;
}
void MifareClassicCard::SetSak(uint8_t sak) {
    std::lock_guard<std::mutex> guard(lock_);
    sak_ = sak;
}
void MifareClassicCard::SetAts(Bytes ats) {
    std::lock_guard<std::mutex> guard(lock_);
    ats_ = std::move(ats);
}
Bytes MifareClassicCard::Ats() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ats_;
}

// Takes no lock, as methods already holding it call this. The block array keeps its size after
// construction.
int MifareClassicCard::BlockCount() const { return static_cast<int>(blocks_.size()); }
int MifareClassicCard::SectorCount() const { return size_ == Size::Classic1K ? 16 : 40; }

// Block 150 gives 32 + 22 / 16 = sector 33, whose first block is 128 + 16 = 144. The block number
// is not checked here, so callers check the range first.
int MifareClassicCard::SectorOfBlock(int block) {
    if (block < kFirstLargeBlock) return block / kSmallSectorBlocks;
    return kSmallSectors + (block - kFirstLargeBlock) / kLargeSectorBlocks;
}
int MifareClassicCard::FirstBlockOfSector(int sector) {
    if (sector < kSmallSectors) return sector * kSmallSectorBlocks;
    return kFirstLargeBlock + (sector - kSmallSectors) * kLargeSectorBlocks;
}
int MifareClassicCard::BlocksInSector(int sector) {
    return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

// Returns the raw content, key A included, unlike ReadBlock. A block number out of range gives an
// empty result.
Bytes MifareClassicCard::Block(int block) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (block < 0 || block >= BlockCount()) return {};
    return Bytes(blocks_[block].begin(), blocks_[block].end());
}

// A bad block number or a size other than 16 is ignored without notice. Block 0 and trailers can
// be set this way.
void MifareClassicCard::SetBlock(int block, ByteView data16) {
    std::lock_guard<std::mutex> guard(lock_);
    if (block < 0 || block >= BlockCount() || data16.size() != kBlockSize) return;
    std::copy(data16.begin(), data16.end(), blocks_[block].begin());
}

void MifareClassicCard::SetSectorKeys(int sector, const MifareKey& keyA, const MifareKey& keyB) {
    std::lock_guard<std::mutex> guard(lock_);
    if (sector < 0 || sector >= SectorCount()) return;
    auto& trailer = blocks_[FirstBlockOfSector(sector) + BlocksInSector(sector) - 1];
    std::copy(keyA.begin(), keyA.end(), trailer.begin());
    std::copy(keyB.begin(), keyB.end(), trailer.begin() + 10);
}

Bytes MifareClassicCard::ValueBlock(int32_t value, uint8_t address) {
    Bytes block;
    // The conversion to unsigned keeps the bit pattern of negative values. Value 5 at address 4
    // becomes 05 00 00 00, FA FF FF FF, 05 00 00 00, 04 FB 04 FB.
    const auto v = static_cast<uint32_t>(value);
    appendLe32(block, v);
    appendLe32(block, ~v);
    appendLe32(block, v);
    const auto inverted = static_cast<uint8_t>(~address);
    block.insert(block.end(), {address, inverted, address, inverted});
    return block;
}

// Also takes an active card back to ready, which ends its authentication and drops a pending
// value.
std::optional<uint16_t> MifareClassicCard::Request(bool wakeHalted) {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == State::Halted && !wakeHalted) return std::nullopt;
    state_ = State::Ready;
    authSector_.reset();
    transferBuffer_.reset();
    return atqa_;
}

std::optional<Bytes> MifareClassicCard::Anticollision() {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != State::Ready) return std::nullopt;
    return uid_;
}

std::optional<uint8_t> MifareClassicCard::Select(ByteView uid) {
    std::lock_guard<std::mutex> guard(lock_);
    // This form of std::equal compares lengths too, so a UID prefix does not select the card.
    if (state_ != State::Ready || !std::equal(uid.begin(), uid.end(), uid_.begin(), uid_.end())) return std::nullopt;
    state_ = State::Active;
    return sak_;
}

// Afterwards only a request with wakeHalted reaches the card, or any request once Reset has run.
void MifareClassicCard::Halt() {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = State::Halted;
    authSector_.reset();
    transferBuffer_.reset();
}

void MifareClassicCard::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = State::Idle;
    authSector_.reset();
    transferBuffer_.reset();
}

bool MifareClassicCard::IsSelected() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_ == State::Active;
}

uint16_t MifareClassicCard::Authenticate(uint8_t keyType, int block, const MifareKey& key) {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != State::Active) return st::kNoCard;
    if (block < 0 || block >= BlockCount()) return st::kAddressRange;
    const int sector = SectorOfBlock(block);
    const auto& trailer = blocks_[FirstBlockOfSector(sector) + BlocksInSector(sector) - 1];
    // Any key type other than kKeyA is compared with key B.
    const auto keyStart = trailer.begin() + (keyType == kKeyA ? 0 : 10);
    // Cleared before the comparison, so a wrong key also closes the sector that was open. A block
    // out of range returns earlier and leaves it open.
    authSector_.reset();
    transferBuffer_.reset();
    if (!std::equal(key.begin(), key.end(), keyStart)) return st::kVerify;
    authSector_ = sector;
    return st::kOk;
}

std::optional<int> MifareClassicCard::AuthenticatedSector() const {
    std::lock_guard<std::mutex> guard(lock_);
    return authSector_;
}

// The caller must hold lock_. Callers take any non-zero status as a refusal, which relies on kOk
// being zero. Authentication covers the whole sector: opening it through block 5 admits blocks 4
// to 7.
uint16_t MifareClassicCard::checkAccess(int block) const {
    if (state_ != State::Active) return st::kNoCard;
    if (block < 0 || block >= BlockCount()) return st::kAddressRange;
    if (!authSector_ || *authSector_ != SectorOfBlock(block)) return st::kNotAuthenticated;
    return st::kOk;
}

uint16_t MifareClassicCard::ReadBlock(int block, Bytes& out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (uint16_t status = checkAccess(block)) return status;
    out.assign(blocks_[block].begin(), blocks_[block].end());
    // Key A never reads back.
    if (isTrailer(block)) std::fill(out.begin(), out.begin() + 6, 0x00);
    return st::kOk;
}

// Writing a trailer replaces the sector's keys; the current authentication stays, and the next one
// needs the new keys.
uint16_t MifareClassicCard::WriteBlock(int block, ByteView data) {
    std::lock_guard<std::mutex> guard(lock_);
    if (uint16_t status = checkAccess(block)) return status;
    if (data.size() != kBlockSize) return st::kParameter;
    if (block == 0) return st::kWrite;  // manufacturer block
    std::copy(data.begin(), data.end(), blocks_[block].begin());
    return st::kOk;
}

// Shared first step of the value operations, called with lock_ held. `failure` is the caller's own
// status for a block that holds no valid value; `value` is set only on kOk.
uint16_t MifareClassicCard::loadValue(int block, int32_t& value, uint16_t failure) const {
    if (uint16_t status = checkAccess(block)) return status;
    if (isTrailer(block) || block == 0) return failure;
    auto parsed = parseValueBlock(blocks_[block]);
    if (!parsed) return failure;
    value = parsed->value;
    return st::kOk;
}

uint16_t MifareClassicCard::Increment(int block, int32_t delta) {
    std::lock_guard<std::mutex> guard(lock_);
    int32_t value = 0;
    if (uint16_t status = loadValue(block, value, st::kIncrement)) return status;
    // Computed in 64 bits so that overflow can be detected: 2147483647 + 1 is refused, and the
    // transfer buffer keeps what it held.
    const int64_t result = int64_t{value} + delta;
    if (result > INT32_MAX || result < INT32_MIN) return st::kValueOverflow;
    transferBuffer_ = static_cast<int32_t>(result);
    return st::kOk;
}

uint16_t MifareClassicCard::Decrement(int block, int32_t delta) {
    std::lock_guard<std::mutex> guard(lock_);
    int32_t value = 0;
    if (uint16_t status = loadValue(block, value, st::kDecrement)) return status;
    // 64 bits also cover a delta of INT32_MIN, whose negation does not fit in 32.
    const int64_t result = int64_t{value} - delta;
    if (result > INT32_MAX || result < INT32_MIN) return st::kValueOverflow;
    transferBuffer_ = static_cast<int32_t>(result);
    return st::kOk;
}

// Together with Transfer this copies a value: Restore(4) then Transfer(5) writes block 4's value
// to block 5, with 5 as its address byte.
uint16_t MifareClassicCard::Restore(int block) {
    std::lock_guard<std::mutex> guard(lock_);
    int32_t value = 0;
    if (uint16_t status = loadValue(block, value, st::kRestore)) return status;
    transferBuffer_ = value;
    return st::kOk;
}

uint16_t MifareClassicCard::Transfer(int block) {
    std::lock_guard<std::mutex> guard(lock_);
    if (uint16_t status = checkAccess(block)) return status;
    // The target need not hold a value block already. It lies in the same sector as the source,
    // because each authentication that changes the sector empties the buffer.
    if (!transferBuffer_ || isTrailer(block) || block == 0) return st::kTransfer;
    // The highest block number is 255, so the address fits in a byte.
    Bytes value = ValueBlock(*transferBuffer_, static_cast<uint8_t>(block));
    std::copy(value.begin(), value.end(), blocks_[block].begin());
    // Each computed value can be transferred once; another Transfer needs a new value operation.
    transferBuffer_.reset();
    return st::kOk;
}

}  // namespace zt::sim
