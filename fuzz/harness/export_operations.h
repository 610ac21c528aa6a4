// One operation for every name of the export list, aliases included, each
// calling the export by that name with arguments from the input and outputs
// of exactly their documented size. The table follows the list's order.
#pragma once

#include <span>

#include "fuzzed_session.h"

namespace zt::fuzz {

std::span<const Operation> ExportOperations();

}  // namespace zt::fuzz
