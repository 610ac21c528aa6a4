// The legacy and compact exports a fuzzed session picks from, those that
// write what a device answered: texts, track records, configuration and
// memory-card reads, ATRs, APDU responses and legacy blocks, UID texts and
// blocks, each output in a buffer of exactly its documented size.
#pragma once

#include <span>

#include "fuzzed_session.h"

namespace zt::fuzz {

std::span<const Operation> LegacyOperations();

// The device and card operations with the legacy ones after them, so that
// the operation bytes of the first two tables stay as they are.
std::span<const Operation> CardAndLegacyOperations();
std::span<const Operation> AllOperations();

}  // namespace zt::fuzz
