/*
 * Plays back card swipes prepared in advance, in the order they were queued. The swipe methods
 * append to a queue and Read removes from its front, both under the same lock, so one thread may
 * queue while another reads. BuildRecord turns three tracks into the fixed-size record and touches
 * no shared state.
 */
#include "mag_stripe.h"

#include <algorithm>

#include "rp_status.h"

namespace zt::sim {
namespace {

// The areas lie back to back: 3 + 79 = 82, 82 + 40 = 122, and 122 + 107 = 229, the record size.
// Changing one size moves every area after it.
struct TrackArea {
    std::size_t offset;
    std::size_t size;
};

// Three length bytes, then the three track areas.
constexpr TrackArea kAreas[3] = {{3, MagStripe::kTrack1Max}, {82, MagStripe::kTrack2Max}, {122, MagStripe::kTrack3Max}};

}  // namespace

void MagStripe::Swipe(std::string track1, std::string track2, std::string track3) {
    SwipeData swipe;
    swipe.tracks[0] = std::move(track1);
    swipe.tracks[1] = std::move(track2);
    swipe.tracks[2] = std::move(track3);
    for (int i = 0; i < 3; ++i) {
        if (swipe.tracks[i].size() > kAreas[i].size) swipe.tracks[i].resize(kAreas[i].size);
    }
    std::lock_guard<std::mutex> guard(lock_);
    swipes_.push_back(std::move(swipe));
}

void MagStripe::SwipeUnreadable() {
    std::lock_guard<std::mutex> guard(lock_);
    swipes_.push_back(SwipeData{false, {}});
}

std::size_t MagStripe::PendingSwipes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return swipes_.size();
}

uint16_t MagStripe::Read(Bytes& record) {
    std::lock_guard<std::mutex> guard(lock_);
    if (swipes_.empty()) return rpstatus::kTimeout;
    // Removed before the readable check, so an unreadable swipe is used up by one read as well.
    SwipeData swipe = std::move(swipes_.front());
    swipes_.pop_front();
    if (!swipe.readable) return rpstatus::kMagData;
    record = BuildRecord(swipe.tracks[0], swipe.tracks[1], swipe.tracks[2]);
    return rpstatus::kOk;
}

Bytes MagStripe::BuildRecord(const std::string& t1, const std::string& t2, const std::string& t3) {
    Bytes record(kRecordSize, 0x00);
    const std::string* tracks[3] = {&t1, &t2, &t3};
    for (int i = 0; i < 3; ++i) {
        // Clipped again because BuildRecord can be called without Swipe. A 37-character track 2
        // gives record[1] = 37 and fills bytes 82 to 118; 119 to 121 stay zero.
        const std::size_t length = std::min(tracks[i]->size(), kAreas[i].size);
        record[i] = static_cast<uint8_t>(length);
        std::copy_n(tracks[i]->begin(), length, record.begin() + static_cast<std::ptrdiff_t>(kAreas[i].offset));
    }
    return record;
}

}  // namespace zt::sim
