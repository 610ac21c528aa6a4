/*
 * Opens a device through the library, builds a slot object for each entry of its generation's
 * table, and hands slots out locked. Table order is the slot numbering, so slot 1 is the field on
 * both generations. The slots share one reader, which is closed after they are gone.
 */
#include "ifd_reader.h"

#include "contact_seat.h"
#include "field_card.h"
#include "reader/create_reader.h"
#include "readerimpl/frame_trace.h"

namespace zt::pcsc {

int32_t IfdReader::Open(const Channel& channel, std::unique_ptr<IfdReader>& opened) {
    // The frame trace starts with the first reader, as it does for the exports.
    reader::readerimpl::FrameTrace::StartOnce();
    std::unique_ptr<reader::Reader> reader;
    const int32_t result = reader::CreateReader(channel.port, channel.param, reader);
    if (result < 0) return result;
    opened = std::make_unique<IfdReader>(std::move(reader));
    return ResultOk;
}

IfdReader::IfdReader(std::unique_ptr<reader::Reader> reader)
    : reader_(std::move(reader)), generation_(GenerationOf(*reader_)) {
    for (const SlotSeat& seat : generation_.slots) {
        // A mutex cannot be moved, so each entry sits on the heap and the vector stays free to
        // grow.
        auto entry = std::make_unique<SlotEntry>();
        if (seat.kind == SlotKind::Field) {
            entry->slot = std::make_unique<FieldCard>(*reader_, generation_);
        } else {
            entry->slot = std::make_unique<ContactSeat>(*reader_, generation_, seat);
        }
        slots_.push_back(std::move(entry));
    }
    // Identity texts are asked once; a reader without them keeps them empty.
    reader_->GetHardwareVer(version_);
    reader_->GetSerialNumber(serial_);
}

IfdReader::~IfdReader() {
    // The slots were built with a reference to the reader, so they go before it closes.
    slots_.clear();
    if (reader_) reader_->Close();
}

IfdReader::Held IfdReader::Take(std::size_t slot) {
    // A number past the end gives no lock and a null slot, which the caller must test.
    if (slot >= slots_.size()) return {};
    SlotEntry& entry = *slots_[slot];
    return {std::unique_lock<std::mutex>(entry.lock), entry.slot.get()};
}

}  // namespace zt::pcsc
