// The escape commands of FEATURE_CCID_ESC_COMMAND: the reader's beeper,
// LEDs, LCD, voice and backlight for PC/SC applications. An escape is one
// byte of function, then its arguments:
//
//   01 a b c       beep (times, on time, off time, as ztDevBeep takes them)
//   02 a b c d     LEDs (the four LED bytes)
//   03 r c text    LCD text at row r, column c, GBK, 1 to 128 bytes, no zero byte
//   04 n           LCD clear (the clear operation's byte)
//   05 v           voice prompt number v
//   06 n           backlight (the backlight operation's byte)
//
// Nothing that reads keys or PINs is reachable this way.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "reader/reader.h"

namespace zt::pcsc {

// The library's result of the operation (ResultOk or a negative code, such
// as ErrCommandUnsupported for LEDs on a DP reader); empty, with nothing
// sent, for an unknown function or arguments of the wrong length or form.
std::optional<int32_t> RunEscape(reader::Reader& device, ByteView escape);

}  // namespace zt::pcsc
