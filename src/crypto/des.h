// DES (FIPS 46-3) and EDE triple DES in electronic-codebook mode, on a store
// of up to three key schedules. Negative answers are engine failure values,
// not library result codes; callers map them to ErrCrypto.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace zt::crypto {

inline constexpr int kDesBadKeyLength = -1;
inline constexpr int kDesSlotNotLoaded = -2;
inline constexpr int kDesBadSlot = -3;
inline constexpr int kDesBadDataLength = -4;

inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr uint8_t kDesSlotCount = 3;

// Sixteen round keys, each packed as eight 6-bit groups laid out for the
// combined S-box/permutation tables (two 32-bit words a round).
struct DesSchedule {
    std::array<uint32_t, 32> words;
};

// `DesContext store{}` clears the slots too; `DesContext store;` leaves the
// slots unset (only loaded slots are ever read), which spares a one-shot
// store the clearing of key material it is about to overwrite.
struct DesContext {
    uint8_t loaded = 0;  // bit i set once slot i holds a schedule
    std::array<DesSchedule, kDesSlotCount> slots;
};

int DesSetKey(DesContext& store, ByteView key, uint8_t slot);
int DesEncryptBlock(const DesContext& store, ByteView block, Bytes& output, uint8_t slot);
int DesDecryptBlock(const DesContext& store, ByteView block, Bytes& output, uint8_t slot);
int DesEncryptEcb(const DesContext& store, ByteView data, Bytes& output, uint8_t slot);
int DesDecryptEcb(const DesContext& store, ByteView data, Bytes& output, uint8_t slot);
int TripleDesEncryptEcb(const DesContext& store, ByteView data, Bytes& output);
int TripleDesDecryptEcb(const DesContext& store, ByteView data, Bytes& output);

// Fast entry points on a block held as a big-endian 64-bit value (bit 1 of
// the standard is the most significant bit).
void DesMakeSchedule(uint64_t key, DesSchedule& schedule);
uint64_t DesEncrypt64(const DesSchedule& schedule, uint64_t block);
uint64_t DesDecrypt64(const DesSchedule& schedule, uint64_t block);

}  // namespace zt::crypto
