// Mifare Classic layout that both reader generations share: the first block
// of a sector, the value-block format and key texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

#include "common/bytes.h"
#include "common/hex.h"
#include "common/result_codes.h"

namespace zt::reader::mifare {

inline constexpr std::size_t kBlockSize = 16;
inline constexpr uint32_t kSmallSectors = 32;  // 4 blocks each; sectors 32 to 39 have 16
inline constexpr uint32_t kHighestSector = 39;
// The block the older readers send for a sector beyond the card's last.
inline constexpr uint8_t kBeyondLastSector = 0xED;

inline constexpr uint32_t kHighestBlock = 255;  // the block number travels as one byte

// A larger number would be cut to its low byte and reach another block:
// 259 would land on block 3, the trailer that holds sector 0's keys.
inline int32_t CheckBlock(uint32_t block) { return block > kHighestBlock ? ErrBlockNumber : ResultOk; }

inline uint8_t FirstBlockOf(uint32_t sector) {
    if (sector > kHighestSector) return kBeyondLastSector;
    const uint32_t block = sector < kSmallSectors ? sector * 4 : (sector - 24) * 16;
    return static_cast<uint8_t>(block);
}

// Value, its inverse and the value again (low byte first), then the address
// byte, its inverse, the address and its inverse.
inline Bytes ValueBlock(int32_t value, uint8_t address) {
    const uint32_t v = static_cast<uint32_t>(value);
    Bytes block;
    block.reserve(kBlockSize);
    appendLe32(block, v);
    appendLe32(block, ~v);
    appendLe32(block, v);
    const uint8_t inverse = static_cast<uint8_t>(~address);
    block.insert(block.end(), {address, inverse, address, inverse});
    return block;
}

// Whether `block` is a value block for `address`; bytes of any other
// length than one block are not.
inline bool IsValueBlock(const Bytes& block, uint8_t address) {
    if (block.size() != kBlockSize) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (block[i + 8] != block[i]) return false;
        if (block[i] != static_cast<uint8_t>(~block[i + 4])) return false;
    }
    return block[12] == block[14] && block[12] == address && block[13] == block[15] &&
           block[12] == static_cast<uint8_t>(~block[13]);
}

// A key text decodes into a zero-filled vector; a text with stray
// characters would leave zero bytes that the caller never wrote. Those are
// refused (ErrParameter) rather than sent as key material. Answers the
// number of bytes decoded.
inline int32_t DecodeKeyText(const std::string& keyHex, Bytes& key) {
    const int32_t decoded = parseHexText(keyHex, key);
    if (decoded < 0) return decoded;
    if (static_cast<std::size_t>(decoded) < key.size()) return ErrParameter;
    return decoded;
}

}  // namespace zt::reader::mifare
