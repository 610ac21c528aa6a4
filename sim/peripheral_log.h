// One line of text for each command that reached a simulated reader's
// beeper, LEDs, LCD, voice, backlight or PIN pad, for ztsim's --log file:
// the name, then argument bytes in hexadecimal ("beep 0A 01 05",
// "lcd-text 01 02 32" with the number of dot bytes last). PIN entries are
// named with their arguments only; no key or card data is ever written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"

namespace zt::sim {

std::optional<std::string> PeripheralLine(bool dp, uint32_t code, ByteView request);

}  // namespace zt::sim
