// SLE4428: 1024 bytes, one protection bit per byte, a 2-byte PSC and an
// error counter of 8 attempts. Reading is always allowed; writing needs the
// PSC to have been presented.
#pragma once

#include <array>
#include <mutex>

#include "memory_card.h"

namespace zt::sim {

class Sle4428Card : public MemoryCard {
public:
    static constexpr uint32_t kSize = 1024;
    static constexpr uint8_t kAttempts = 8;

    Sle4428Card();  // PSC FF FF, memory FF, nothing protected

    uint8_t Group() const override;
    uint16_t Execute(uint8_t function, ByteView request, Bytes& answer) override;

    Bytes Memory() const;
    void SetMemory(uint32_t address, ByteView data);
    bool IsProtected(uint32_t address) const;
    void Protect(uint32_t address);
    Bytes Psc() const;
    void SetPsc(ByteView psc2);
    uint8_t ErrorCounter() const;
    void SetErrorCounter(uint8_t attempts);
    bool IsUnlocked() const;

private:
    uint16_t read(ByteView request, Bytes& answer) const;
    uint16_t write(ByteView request, bool protect);
    uint16_t readProtection(ByteView request, Bytes& answer) const;
    uint16_t protectByCompare(ByteView request);
    uint16_t verify(ByteView request);
    uint16_t changePsc(ByteView request);

    mutable std::mutex lock_;
    std::array<uint8_t, kSize> memory_{};
    std::array<bool, kSize> protected_{};
    std::array<uint8_t, 2> psc_{0xFF, 0xFF};
    uint8_t counter_ = kAttempts;
    bool unlocked_ = false;
};

}  // namespace zt::sim
