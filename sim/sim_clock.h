// A millisecond clock that moves only when told: a transport that waits for
// bytes moves it by the time it waits, a test by the time its application
// stays idle, so that answers seconds late cost no real time.
#pragma once

#include <atomic>
#include <cstdint>

namespace zt::sim {

class SimClock {
public:
    uint64_t Now() const { return now_.load(); }
    void Advance(uint64_t ms) { now_ += ms; }
    // Never backwards.
    void AdvanceTo(uint64_t ms) {
        uint64_t seen = now_.load();
        while (seen < ms && !now_.compare_exchange_weak(seen, ms)) {
        }
    }

private:
    // Far from zero, as a system tick is.
    std::atomic<uint64_t> now_{1'000'000};
};

}  // namespace zt::sim
