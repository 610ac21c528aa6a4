// An answer a device model holds back, and every answer after it: the
// device works through its commands one at a time and in order, so what the
// host asks next waits behind the answer that is late.
//
// On a simulated clock the held bytes reach the line when the clock reaches
// the time they were held for. Without a clock they miss the host's read
// that waits for them and reach the line at the read after that, ahead of
// anything else, as a device that answers just after the host gave up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "common/bytes.h"
#include "sim_clock.h"

namespace zt::sim {

class LateAnswer {
public:
    void UseClock(std::shared_ptr<SimClock> clock) { clock_ = std::move(clock); }
    const std::shared_ptr<SimClock>& Clock() const { return clock_; }

    // `lateMs`: how long after now the answer comes (clock only).
    void Hold(Bytes answer, uint64_t lateMs) {
        held_.insert(held_.end(), answer.begin(), answer.end());
        releaseAt_ = clock_ ? clock_->Now() + lateMs : 0;
        missed_ = false;
    }
    bool Holding() const { return !held_.empty(); }
    // An answer that waits behind the held one.
    void Queue(ByteView answer) { held_.insert(held_.end(), answer.begin(), answer.end()); }

    // When the held bytes reach the line; nothing without a clock or when
    // nothing is held.
    std::optional<uint64_t> ReleaseAt() const {
        if (!clock_ || held_.empty()) return std::nullopt;
        return releaseAt_;
    }

    // Called at each read of the host's; appends what has reached the line
    // to `output`.
    void OnHostRead(Bytes& output) {
        if (held_.empty()) return;
        if (clock_ ? clock_->Now() < releaseAt_ : !std::exchange(missed_, true)) return;
        output.insert(output.end(), held_.begin(), held_.end());
        held_.clear();
    }

private:
    std::shared_ptr<SimClock> clock_;
    Bytes held_;
    uint64_t releaseAt_ = 0;
    bool missed_ = false;
};

}  // namespace zt::sim
