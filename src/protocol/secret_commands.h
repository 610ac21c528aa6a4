// Which commands carry a secret in their request or answer: PIN answers,
// PIN and keypad keys, Mifare keys, the PSC of SLE4442/4428 cards and the
// encrypted channel's challenge. The frame trace shows such frames by their
// length only, in both directions.
#pragma once

#include "command/command.h"

namespace zt::reader::protocol {

bool RpCommandCarriesSecret(const command::Command& command);
bool DpCommandCarriesSecret(const command::Command& command);

}  // namespace zt::reader::protocol
