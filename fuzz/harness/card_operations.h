// The card exports a fuzzed session picks from: resets (bytes, records and
// hex), APDUs with 61xx/6Cxx chaining, Type A activation, Type B, Mifare
// blocks and value blocks, and memory-card reads, each output in a buffer of
// exactly its documented size.
#pragma once

#include <span>

#include "fuzzed_session.h"

namespace zt::fuzz {

std::span<const Operation> CardOperations();

}  // namespace zt::fuzz
