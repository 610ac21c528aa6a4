/*
 * Checks and unpacks the address and length header of memory-card requests, and offers two helpers
 * for card memory. The checks set the caller's range only on success, so it may be used only after
 * kOk.
 */
#include "memory_card.h"

#include "rp_status.h"

namespace zt::sim {

std::optional<MemoryRange> ParseRange(ByteView request) {
    if (request.size() < 4) return std::nullopt;
    return MemoryRange{readBe16(request, 0), readBe16(request, 2)};
}

uint16_t CheckWriteRequest(ByteView request, uint32_t size, MemoryRange& range) {
    auto parsed = ParseRange(request);
    // The header is 4 bytes, so a length of 3 needs a request of exactly 7.
    if (!parsed || request.size() != 4u + parsed->length) return rpstatus::kParameter;
    // Both fields are 16-bit values held in 32 bits, so the sum cannot wrap. A range ending
    // exactly at `size` passes.
    if (parsed->address + parsed->length > size) return rpstatus::kMemoryAddress;
    range = *parsed;
    return rpstatus::kOk;
}

uint16_t CheckReadRequest(ByteView request, uint32_t size, MemoryRange& range) {
    auto parsed = ParseRange(request);
    if (!parsed || request.size() != 4u) return rpstatus::kParameter;
    if (parsed->address + parsed->length > size) return rpstatus::kMemoryAddress;
    range = *parsed;
    return rpstatus::kOk;
}

Bytes PackBits(const bool* flags, std::size_t count) {
    // Rounded up to whole bytes: 9 flags take 2 bytes, and the ninth becomes 0x80 of the second.
    Bytes packed((count + 7) / 8, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (flags[i]) packed[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return packed;
}

void CopyClipped(Bytes& memory, std::size_t address, ByteView data) {
    for (std::size_t i = 0; i < data.size() && address + i < memory.size(); ++i) memory[address + i] = data[i];
}

}  // namespace zt::sim
