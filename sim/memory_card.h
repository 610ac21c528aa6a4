// A contact memory card behind the reader's memory-card commands. The
// reader hands each command to the card by the low byte of its code.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace zt::sim {

// Low bytes of the memory-card command codes, grouped by card family.
namespace memfn {
inline constexpr uint8_t kSelect = 0x3F;
inline constexpr uint8_t kRead4442 = 0x40;
inline constexpr uint8_t kWrite4442 = 0x41;
inline constexpr uint8_t kPRead4442 = 0x42;
inline constexpr uint8_t kPWrite4442 = 0x43;
inline constexpr uint8_t kVerify4442 = 0x45;
inline constexpr uint8_t kReadPsc4442 = 0x46;
inline constexpr uint8_t kChangePsc4442 = 0x47;
inline constexpr uint8_t kCounter4442 = 0x48;
inline constexpr uint8_t kRead4428 = 0x50;
inline constexpr uint8_t kWrite4428 = 0x51;
inline constexpr uint8_t kPReadData4428 = 0x52;
inline constexpr uint8_t kPWrite4428 = 0x53;
inline constexpr uint8_t kPWriteData4428 = 0x54;
inline constexpr uint8_t kVerify4428 = 0x55;
inline constexpr uint8_t kReadPsc4428 = 0x56;
inline constexpr uint8_t kChangePsc4428 = 0x57;
inline constexpr uint8_t kCounter4428 = 0x58;
inline constexpr uint8_t kRead24Cxx = 0x60;
inline constexpr uint8_t kWrite24Cxx = 0x61;

inline constexpr uint8_t kGroup4442 = 0x40;
inline constexpr uint8_t kGroup4428 = 0x50;
inline constexpr uint8_t kGroup24Cxx = 0x60;
}  // namespace memfn

class MemoryCard {
public:
    virtual ~MemoryCard() = default;
    // The command group the card answers (memfn::kGroup...).
    virtual uint8_t Group() const = 0;
    // Runs one command of the card's group; answers a reader status word
    // (rpstatus) and fills `answer`.
    virtual uint16_t Execute(uint8_t function, ByteView request, Bytes& answer) = 0;
};

// Address and length fields of the memory-card requests: 16-bit, high byte first.
struct MemoryRange {
    uint32_t address = 0;
    uint32_t length = 0;
};

std::optional<MemoryRange> ParseRange(ByteView request);
// Address, length and exactly `length` data bytes inside a memory of `size`
// bytes; answers a status word and the range.
uint16_t CheckWriteRequest(ByteView request, uint32_t size, MemoryRange& range);
// Address and length only, inside a memory of `size` bytes.
uint16_t CheckReadRequest(ByteView request, uint32_t size, MemoryRange& range);
// Flags packed eight to a byte, the first in the most significant bit.
Bytes PackBits(const bool* flags, std::size_t count);
// Puts `data` into `memory` from `address` on; what would fall past the
// end is left out.
void CopyClipped(Bytes& memory, std::size_t address, ByteView data);

}  // namespace zt::sim
