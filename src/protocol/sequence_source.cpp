/*
 * Draws starting sequence bytes from one process-wide generator, behind a lock because each draw
 * changes the engine's state.
 */
#include "protocol/sequence_source.h"

#include <ctime>
#include <mutex>
#include <random>

namespace zt::reader::protocol {
namespace {

struct SequenceGenerator {
    std::mutex lock;
    std::mt19937 engine{static_cast<std::mt19937::result_type>(std::time(nullptr))};
};

SequenceGenerator& generator() {
    static SequenceGenerator shared;
    return shared;
}

}  // namespace

uint8_t InitialSequence() {
    SequenceGenerator& source = generator();
    std::lock_guard<std::mutex> guard(source.lock);
    // The remainder is 0 to 254, so adding 1 excludes 0.
    return static_cast<uint8_t>(source.engine() % 255u + 1u);
}

}  // namespace zt::reader::protocol
