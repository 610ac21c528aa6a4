// A 24Cxx serial EEPROM card: plain memory of the chip's size, no password.
#pragma once

#include <cstdint>
#include <mutex>

#include "memory_card.h"

namespace zt::sim {

enum class Chip24 { C01, C02, C04, C08, C16, C32, C64, C128, C256, C512 };

class Eeprom24CxxCard : public MemoryCard {
public:
    static uint32_t SizeOf(Chip24 chip);

    explicit Eeprom24CxxCard(Chip24 chip = Chip24::C02);  // memory FF

    uint8_t Group() const override;
    uint16_t Execute(uint8_t function, ByteView request, Bytes& answer) override;

    uint32_t Size() const;
    Bytes Memory() const;
    void SetMemory(uint32_t address, ByteView data);

private:
    mutable std::mutex lock_;
    Bytes memory_;
};

}  // namespace zt::sim
