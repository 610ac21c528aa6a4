// The memory-card commands of a DP reader, run on the card in its memory
// slot. Each request starts with the module's address byte (0x79 SLE4442,
// 0x77 SLE4428, 0x60 to 0x66 a 24Cxx chip type) and two zero bytes; a
// command for another module than the card's answers "no card". The
// SLE4428 keeps its PSC at addresses 0x3FE and 0x3FF: writing there changes
// it, reading there reads it back.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "memory_card.h"

namespace zt::sim {

// A DP status byte; `answer` is the answer data.
uint8_t RunDpMemoryCommand(MemoryCard& card, uint8_t code, ByteView request, Bytes& answer);

}  // namespace zt::sim
