// One reader that pcscd drives: the library's Reader on the channel, and a
// slot for each of its seats and its field. Each slot has its own lock, so
// that two applications can use two slots at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel.h"
#include "generation.h"
#include "slot.h"

namespace zt::pcsc {

class IfdReader {
public:
    // Opens the reader (either generation); the result of the library.
    static int32_t Open(const Channel& channel, std::unique_ptr<IfdReader>& opened);
    // Over a reader the caller made (tests).
    explicit IfdReader(std::unique_ptr<reader::Reader> reader);
    ~IfdReader();

    std::size_t SlotCount() const { return slots_.size(); }

    // A slot and the lock to hold while it is used.
    struct Held {
        std::unique_lock<std::mutex> lock;
        Slot* slot = nullptr;
    };
    Held Take(std::size_t slot);

    const Generation& Kind() const { return generation_; }
    const std::string& Version() const { return version_; }
    const std::string& SerialNumber() const { return serial_; }
    // The library's reader, for the peripherals and the PIN pad.
    reader::Reader& Device() { return *reader_; }

private:
    struct SlotEntry {
        std::mutex lock;
        std::unique_ptr<Slot> slot;
    };

    std::unique_ptr<reader::Reader> reader_;
    const Generation& generation_;
    std::vector<std::unique_ptr<SlotEntry>> slots_;
    std::string version_;
    std::string serial_;
};

}  // namespace zt::pcsc
