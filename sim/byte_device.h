// A simulated device seen as a byte stream: what the host writes goes in,
// what the device answers comes out. The loopback transport and the
// pseudo-terminal runner both drive a device through this interface only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "common/bytes.h"
#include "common/cache_line.h"
#include "sim_clock.h"

namespace zt::sim {

// Each device on cache lines of its own: devices of different readers, made
// one after another, would otherwise share lines that their exchanges write.
class alignas(kCacheLineSize) ByteDevice {
public:
    virtual ~ByteDevice() = default;

    // Bytes from the host; every complete request frame among them is
    // answered at once (the answer waits in the output).
    virtual void Receive(ByteView bytes) = 0;
    // Takes up to `max` bytes of pending answer output.
    virtual Bytes TakeOutput(std::size_t max = std::numeric_limits<std::size_t>::max()) = 0;
    // Drops a partly received frame and any answer not taken yet (a purge of
    // both directions on the line).
    virtual void DiscardPending() = 0;
    // The line has been quiet for a while: a device that times out a frame
    // it has only partly received drops it here.
    virtual void LineIdle() {}
    // The simulated clock the device answers by, if any, and when output
    // not on the line yet will reach it by that clock.
    virtual std::shared_ptr<SimClock> Clock() const { return nullptr; }
    virtual std::optional<uint64_t> NextOutputAt() const { return std::nullopt; }
};

}  // namespace zt::sim
