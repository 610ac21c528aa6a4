/*
 * Writes each seed to its own file in the folder named by the environment and then exits, or
 * returns at once if the variable is not set.
 */
#include "seeds.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zt::fuzz {

void WriteSeedsWhenAsked(const std::function<std::vector<Seed>()>& seeds) {
    const char* folder = std::getenv("ZT_FUZZ_WRITE_SEEDS");
    if (folder == nullptr) return;
    int failed = 0;
    for (const Seed& seed : seeds()) {
        std::ofstream file(std::string(folder) + "/" + seed.name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        // A failed write is counted and the remaining seeds are still tried; the exit status then
        // becomes 1.
        if (!file) {
            std::fprintf(stderr, "cannot write %s/%s\n", folder, seed.name.c_str());
            ++failed;
        }
    }
    std::exit(failed == 0 ? 0 : 1);
}

}  // namespace zt::fuzz
