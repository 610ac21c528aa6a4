// SLE4428: 1024 bytes, one protection bit per byte, a 2-byte PSC and an
// error counter of 8 attempts.
#pragma once

#include "psc_memory_card.h"

namespace zt::sim {

class Sle4428Card : public PscMemoryCard {
public:
    static constexpr uint32_t kSize = 1024;
    static constexpr std::size_t kPscLength = 2;
    static constexpr uint8_t kAttempts = 8;

    Sle4428Card();  // PSC FF FF, memory FF, nothing protected

    uint8_t Group() const override;
    uint16_t Execute(uint8_t function, ByteView request, Bytes& answer) override;

private:
    uint16_t readProtection(ByteView request, Bytes& answer) const;
};

}  // namespace zt::sim
