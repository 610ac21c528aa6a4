// Card exports: Mifare Classic authentication, blocks, values and keys.
#include "api/card_exports_support.h"
#include "platform/export_alias.h"
#include "ztReader.h"

using zt::Bytes;
using zt::ErrDataLength;
using zt::ErrParameter;
using zt::reader::Reader;
namespace card = zt::api::card;

namespace {

// The exports take raw keys and blocks without a length, so these sizes fix how many bytes are
// read from the caller.
constexpr std::size_t kKeySize = 6;
constexpr std::size_t kBlockSize = 16;
// Modes 0 and 1 are the ones that read a key.
constexpr uint8_t kHighestKeyType = 1;

constexpr uint32_t kSmallSectors = 32;  // 4 blocks each
constexpr uint32_t kSectors = 40;       // the last 8 have 16 blocks each

}  // namespace

// Only the two key types read a key; any other mode reaches the reader with
// an empty key, which it refuses by itself.
extern "C" int32_t ztMifareAuth(uint64_t handle, uint8_t mode, uint32_t sector, const uint8_t* key) {
    return card::call(handle, [&](Reader& r) {
        Bytes keyBytes;
        if (mode <= kHighestKeyType) {
            // A missing key answers ErrDataLength here, where the other exports of this group
            // answer ErrParameter for a null pointer.
            if (key == nullptr) return ErrDataLength;
            keyBytes = card::bytesFrom(key, kKeySize);
        }
        return r.MifareAuth(mode, sector, keyBytes);
    });
}

extern "C" int32_t ztMifareAuthHex(uint64_t handle, uint8_t mode, uint32_t sector, const char* keyHex) {
    return card::call(handle, [&](Reader& r) {
        if (keyHex == nullptr) return ErrParameter;
        return r.MifareAuthHex(mode, sector, keyHex);
    });
}

extern "C" int32_t ztMifareRead(uint64_t handle, uint32_t block, uint8_t* data) {
    return card::bytesOut(handle, data, ZT_MIFARE_BLOCK_SIZE, [&](Reader& r, Bytes& out) { return r.MifareRead(block, out); });
}

extern "C" int32_t ztMifareWrite(uint64_t handle, uint32_t block, const uint8_t* data) {
    return card::call(handle, [&](Reader& r) {
        if (data == nullptr) return ErrParameter;
        // data must hold a full 16-byte block; a shorter buffer would be read past its end.
        return r.MifareWrite(block, card::bytesFrom(data, kBlockSize));
    });
}

extern "C" int32_t ztMifareInitVal(uint64_t handle, uint32_t block, int32_t value) {
    return card::call(handle, [&](Reader& r) { return r.MifareInitVal(block, value); });
}
ZT_EXPORT_ALIAS(zt_mifare_initVal, ztMifareInitVal)

extern "C" int32_t ztMifareReadVal(uint64_t handle, uint32_t block, int32_t* value) {
    // The value arrives through a local, so a failed read leaves the caller's number unchanged.
    return card::valueOut(handle, value, [&](Reader& r, int32_t& read) { return r.MifareReadVal(block, read); });
}
ZT_EXPORT_ALIAS(zt_mifare_readVal, ztMifareReadVal)

extern "C" int32_t ztMifareIncrement(uint64_t handle, uint32_t block, int32_t value) {
    return card::call(handle, [&](Reader& r) { return r.MifareIncrement(block, value); });
}
ZT_EXPORT_ALIAS(zt_mifare_increment, ztMifareIncrement)

extern "C" int32_t ztMifareDecrement(uint64_t handle, uint32_t block, int32_t value) {
    return card::call(handle, [&](Reader& r) { return r.MifareDecrement(block, value); });
}
ZT_EXPORT_ALIAS(zt_mifare_decrement, ztMifareDecrement)

extern "C" int32_t ztMifareRestore(uint64_t handle, uint32_t block) {
    // On a Mifare Classic card, restore loads a block's value into an internal register; a
    // transfer then writes that register to a block.
    return card::call(handle, [&](Reader& r) { return r.MifareRestore(block); });
}
ZT_EXPORT_ALIAS(zt_mifare_restore, ztMifareRestore)

extern "C" int32_t ztMifareTransfer(uint64_t handle, uint32_t block) {
    return card::call(handle, [&](Reader& r) { return r.MifareTransfer(block); });
}
ZT_EXPORT_ALIAS(zt_mifare_transfer, ztMifareTransfer)

extern "C" int32_t ztMifareLoadKey(uint64_t handle, uint8_t mode, uint32_t sector, const uint8_t* key) {
    return card::call(handle, [&](Reader& r) {
        // Unlike ztMifareAuth, a key is required whatever the mode, and six bytes of it are read.
        if (key == nullptr) return ErrParameter;
        return r.MifareLoadKey(mode, sector, card::bytesFrom(key, kKeySize));
    });
}

extern "C" int32_t ztMifareAuthLoad(uint64_t handle, uint8_t mode, uint32_t sector) {
    // Takes no key from the caller: only mode and sector go to the reader.
    return card::call(handle, [&](Reader& r) { return r.MifareAuthLoad(mode, sector); });
}

// Plain arithmetic that needs no handle or reader. The result is the sector's first block, or
// ErrSectorNumber from sector 40 on.
extern "C" int32_t ztMifareBlockAbs(uint32_t sector) {
    if (sector >= kSectors) return zt::ErrSectorNumber;
    // The 32 small sectors fill 128 blocks, as many as 8 large ones, hence 32 - 8 = 24. Sector 31
    // starts at 4 * 31 = 124, sector 32 at 16 * 8 = 128 and sector 39 at 16 * 15 = 240.
    const uint32_t first = sector < kSmallSectors ? 4 * sector : 16 * (sector - 24);
    return static_cast<int32_t>(first);
}
