// The magnetic-stripe head: tests swipe cards in advance; each read takes
// the oldest swipe and answers it as the 229-byte track record.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "common/bytes.h"

namespace zt::sim {

class MagStripe {
public:
    static constexpr std::size_t kRecordSize = 229;
    static constexpr std::size_t kTrack1Max = 79;
    static constexpr std::size_t kTrack2Max = 40;
    static constexpr std::size_t kTrack3Max = 107;

    // Tracks longer than their area are cut to it.
    void Swipe(std::string track1, std::string track2, std::string track3);
    // The next read answers a read error instead of a track record.
    void SwipeUnreadable();
    std::size_t PendingSwipes() const;

    // Answers a reader status word; on success `record` is the track record.
    // With no swipe waiting the read times out (the device does not wait).
    uint16_t Read(Bytes& record);

    static Bytes BuildRecord(const std::string& t1, const std::string& t2, const std::string& t3);

private:
    struct SwipeData {
        bool readable = true;
        std::string tracks[3];
    };
    mutable std::mutex lock_;
    std::deque<SwipeData> swipes_;
};

}  // namespace zt::sim
