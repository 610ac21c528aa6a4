/*
 * Simulates a 24Cxx card as a byte array that Execute reads and writes through the card functions,
 * while tests look at it and fill it directly. Both ways take the same lock, so a test may inspect
 * the card while another thread runs commands.
 */
#include "eeprom_24cxx_card.h"

#include <algorithm>

#include "rp_status.h"

namespace zt::sim {
namespace {

struct ChipSize {
    Chip24 chip;
    uint32_t bytes;
};

constexpr ChipSize kChipSizes[] = {
    {Chip24::C01, 128},    {Chip24::C02, 256},    {Chip24::C04, 512},     {Chip24::C08, 1024},
    {Chip24::C16, 2048},   {Chip24::C32, 4096},   {Chip24::C64, 8192},    {Chip24::C128, 16384},
    {Chip24::C256, 32768}, {Chip24::C512, 65536},
};

}  // namespace

uint32_t Eeprom24CxxCard::SizeOf(Chip24 chip) {
    for (const ChipSize& entry : kChipSizes) {
        if (entry.chip == chip) return entry.bytes;
    }
    // A chip without a row gets size 0, and so a card with empty memory.
    return 0;
}

Eeprom24CxxCard::Eeprom24CxxCard(Chip24 chip) : memory_(SizeOf(chip), 0xFF) {}

uint8_t Eeprom24CxxCard::Group() const { return memfn::kGroup24Cxx; }

uint16_t Eeprom24CxxCard::Execute(uint8_t function, ByteView request, Bytes& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto size = static_cast<uint32_t>(memory_.size());
    MemoryRange range;
    if (function == memfn::kRead24Cxx) {
        // A nonzero status ends the command before `range` is used or the answer is changed.
        if (uint16_t status = CheckReadRequest(request, size, range)) return status;
        answer.assign(memory_.begin() + range.address, memory_.begin() + range.address + range.length);
        return rpstatus::kOk;
    }
    if (function == memfn::kWrite24Cxx) {
        if (uint16_t status = CheckWriteRequest(request, size, range)) return status;
        // The data follows four bytes of address and length. The number of bytes copied comes from
        // the request's size, not from range.length, so this line relies on CheckWriteRequest to
        // refuse data that would run past the memory.
        std::copy(request.begin() + 4, request.end(), memory_.begin() + range.address);
        return rpstatus::kOk;
    }
    return rpstatus::kUnsupported;
}

uint32_t Eeprom24CxxCard::Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<uint32_t>(memory_.size());
}

Bytes Eeprom24CxxCard::Memory() const {
    std::lock_guard<std::mutex> guard(lock_);
    return memory_;
}

void Eeprom24CxxCard::SetMemory(uint32_t address, ByteView data) {
    std::lock_guard<std::mutex> guard(lock_);
    CopyClipped(memory_, address, data);
}

}  // namespace zt::sim
