// The RP magnetic-stripe head: one blocking read of all three tracks, the
// device waiting for the card to be swiped.
#include <array>
#include <cstddef>

#include "command/rp_codes.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

// The device's track record: three length bytes, then one fixed area per
// track; a track is the first bytes of its area.
constexpr std::size_t kTrackRecordSize = 229;

struct TrackArea {
    std::size_t lengthAt;
    std::size_t dataAt;
    std::size_t capacity;
};

constexpr std::array<TrackArea, 3> kTrackAreas{{{0, 3, 79}, {1, 82, 40}, {2, 122, 107}}};

bool isTrackRecord(const Bytes& record) {
    if (record.size() != kTrackRecordSize) return false;
    for (const TrackArea& area : kTrackAreas)
        if (record[area.lengthAt] > area.capacity) return false;
    return true;
}

Bytes trackOf(const Bytes& record, const TrackArea& area) {
    const auto begin = record.begin() + static_cast<std::ptrdiff_t>(area.dataAt);
    return Bytes(begin, begin + record[area.lengthAt]);
}

}  // namespace

int32_t ReaderRP::ReadMagCard(uint8_t timeout, Bytes& track1, Bytes& track2, Bytes& track3) {
    if (!rpdevice::TransportIsOpen(Impl())) return ErrPortNotOpen;
    rpdevice::Answer answer{ResultOk, {}};
    {
        rpdevice::UserWaitTimeout wait(Impl(), timeout);
        answer = rpdevice::Send(*this, rp::kReadMagCard, {timeout});
    }
    if (answer.result < 0) return answer.result;
    if (!isTrackRecord(answer.data)) return ErrDataLength;
    track1 = trackOf(answer.data, kTrackAreas[0]);
    track2 = trackOf(answer.data, kTrackAreas[1]);
    track3 = trackOf(answer.data, kTrackAreas[2]);
    return answer.result;
}

}  // namespace zt::reader
