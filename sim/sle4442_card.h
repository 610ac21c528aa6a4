// SLE4442: 256 bytes of main memory, write protection for the first 32
// bytes, a 3-byte PSC and an error counter of 3 attempts. Reading is always
// allowed; writing needs the PSC to have been presented.
#pragma once

#include <array>
#include <mutex>

#include "memory_card.h"

namespace zt::sim {

class Sle4442Card : public MemoryCard {
public:
    static constexpr uint32_t kSize = 256;
    static constexpr uint32_t kProtectedArea = 32;
    static constexpr uint8_t kAttempts = 3;

    Sle4442Card();  // PSC FF FF FF, memory FF, nothing protected

    uint8_t Group() const override;
    uint16_t Execute(uint8_t function, ByteView request, Bytes& answer) override;

    Bytes Memory() const;
    void SetMemory(uint32_t address, ByteView data);
    bool IsProtected(uint32_t address) const;
    void Protect(uint32_t address);
    Bytes Psc() const;
    void SetPsc(ByteView psc3);
    uint8_t ErrorCounter() const;
    void SetErrorCounter(uint8_t attempts);
    bool IsUnlocked() const;

private:
    uint16_t read(ByteView request, Bytes& answer) const;
    uint16_t write(ByteView request);
    uint16_t readProtection(ByteView request, Bytes& answer) const;
    uint16_t writeProtection(ByteView request);
    uint16_t verify(ByteView request);
    uint16_t readPsc(ByteView request, Bytes& answer) const;
    uint16_t changePsc(ByteView request);

    mutable std::mutex lock_;
    std::array<uint8_t, kSize> memory_{};
    std::array<bool, kProtectedArea> protected_{};
    std::array<uint8_t, 3> psc_{0xFF, 0xFF, 0xFF};
    uint8_t counter_ = kAttempts;
    bool unlocked_ = false;
};

}  // namespace zt::sim
