// The contactless front-end of DP readers speaks host frames of its own; the
// reader passes them through unread as the request and the answer of the
// tunnel command. These functions build the chip frame, send it with the
// reader's exchange and tell the front-end's answers apart.
#pragma once

#include <cstdint>
#include <functional>

#include "common/bytes.h"

namespace zt::reader::command {
class Command;
}

namespace zt::reader::protocol {

// One command record through the reader's Transceive.
using CommandSender = std::function<int32_t(command::Command&)>;

// The front-end's data exchange with its target 1 (40 01), which carries a
// card command or an APDU.
inline constexpr uint8_t kFrontEndDataExchange = 0x40;
inline constexpr uint8_t kFrontEndTarget = 0x01;

// The chip frame's head before the command bytes: 00 00 FF, LEN, LCS, TFI.
inline constexpr std::size_t kChipFrameHeadSize = 6;

// Front-end command bytes: the command code, then its parameters. LEN of the
// chip frame is one byte that also counts the frame identifier, so at most
// this many go in one frame.
inline constexpr std::size_t kMaxChipCommandBytes = 254;

// Wraps `commandBytes` into a chip frame, sends it as the tunnel command and
// checks the answer. A negative result leaves `answer` untouched; otherwise
// it holds the front-end's answer bytes and the result is that of the
// exchange. Too many (or no) command bytes: ErrDataLength, nothing sent.
int32_t ChipExchange(const CommandSender& send, ByteView commandBytes, Bytes& answer);

// ChipExchange of a data exchange with target 1 carrying the card command
// byte and its data; the answer starts with the front-end's status byte.
int32_t ChipDataExchange(const CommandSender& send, uint8_t cardCommand, ByteView data, Bytes& answer);

}  // namespace zt::reader::protocol
