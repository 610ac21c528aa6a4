// What the SLE4442 and SLE4428 have in common: a byte memory whose first
// bytes can be protected one by one (a protected byte keeps its value), and
// a programmable security code (PSC) with an error counter. Reading is always
// allowed; writing needs the PSC to have been presented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "memory_card.h"

namespace zt::sim {

class PscMemoryCard : public MemoryCard {
public:
    Bytes Memory() const;
    void SetMemory(uint32_t address, ByteView data);
    bool IsProtected(uint32_t address) const;
    void Protect(uint32_t address);
    Bytes Psc() const;
    // Taken only when it has the PSC's length.
    void SetPsc(ByteView psc);
    uint8_t ErrorCounter() const;
    void SetErrorCounter(uint8_t attempts);
    bool IsUnlocked() const;

protected:
    // Memory FF, PSC FF ..., nothing protected; bytes from 0 to
    // `protectable` - 1 can be protected.
    PscMemoryCard(uint32_t size, uint32_t protectable, std::size_t pscLength, uint8_t attempts);

    // The commands; the caller holds `lock_`.
    uint16_t read(ByteView request, Bytes& answer) const;
    // `protect`: each written byte is protected afterwards. A write that
    // would change a protected byte fails whole.
    uint16_t write(ByteView request, bool protect);
    // Protecting a byte needs its current value as confirmation.
    uint16_t protectByCompare(ByteView request);
    uint16_t verify(ByteView request);
    // The chip reads its PSC back as zeros until it has been presented.
    uint16_t readPsc(ByteView request, Bytes& answer) const;
    uint16_t changePsc(ByteView request);
    uint16_t readCounter(Bytes& answer) const;
    // Protection bits of `length` bytes from `address`, packed eight to a
    // byte, the first address in the most significant bit, 1 while writable.
    Bytes writableBits(uint32_t address, uint32_t length) const;

    mutable std::mutex lock_;

private:
    bool isProtected(uint32_t address) const { return address < protected_.size() && protected_[address]; }

    const uint8_t attempts_;
    Bytes memory_;
    std::vector<bool> protected_;
    Bytes psc_;
    uint8_t counter_;
    bool unlocked_ = false;
};

}  // namespace zt::sim
