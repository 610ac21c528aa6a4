// The millisecond tick the transports measure their budgets with.
#pragma once

#include <chrono>
#include <cstdint>

namespace zt::platform {

inline uint64_t TickMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace zt::platform
