// First sequence byte of each RP protocol object.
#pragma once

#include <cstdint>

namespace zt::reader::protocol {

// A pseudo-random value from 1 to 255. The generator is the library's own,
// seeded once from the time, so the host application's rand() sequence is
// left alone; safe to call from any thread.
uint8_t InitialSequence();

}  // namespace zt::reader::protocol
