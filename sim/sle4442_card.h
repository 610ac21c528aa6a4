// SLE4442: 256 bytes of main memory, write protection for the first 32
// bytes, a 3-byte PSC and an error counter of 3 attempts.
#pragma once

#include "psc_memory_card.h"

namespace zt::sim {

class Sle4442Card : public PscMemoryCard {
public:
    static constexpr uint32_t kSize = 256;
    static constexpr uint32_t kProtectedArea = 32;
    static constexpr std::size_t kPscLength = 3;
    static constexpr uint8_t kAttempts = 3;

    Sle4442Card();  // PSC FF FF FF, memory FF, nothing protected

    uint8_t Group() const override;
    uint16_t Execute(uint8_t function, ByteView request, Bytes& answer) override;

private:
    uint16_t readProtection(ByteView request, Bytes& answer) const;
};

}  // namespace zt::sim
