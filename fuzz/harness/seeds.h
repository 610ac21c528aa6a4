// The seeds of a target's corpus are written by the target itself, from the
// same tables it runs: LLVMFuzzerInitialize calls WriteSeedsWhenAsked, which
// writes them into the folder ZT_FUZZ_WRITE_SEEDS names and ends the program.
//   ZT_FUZZ_WRITE_SEEDS=fuzz/corpus/rp_device build/fuzz/fuzz/rp_device_fuzz
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace zt::fuzz {

struct Seed {
    std::string name;
    Bytes bytes;
};

void WriteSeedsWhenAsked(const std::function<std::vector<Seed>()>& seeds);

}  // namespace zt::fuzz
