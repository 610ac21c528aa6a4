// The device and peripheral exports a fuzzed session picks from: version,
// serial-number and remark texts, configuration reads in chunks, PIN entry,
// magnetic-stripe records, the card-status word, key texts and LCD text, each
// output in a buffer of exactly its documented size.
#pragma once

#include <span>

#include "fuzzed_session.h"

namespace zt::fuzz {

std::span<const Operation> DeviceOperations();

}  // namespace zt::fuzz
