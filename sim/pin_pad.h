// The reader's PIN pad: a key store (master keys by index, work keys
// downloaded enciphered under a master key), the active work key, and the
// keys a person will press, scripted by the test in advance.
//
// Two ways of entry, as the reader offers them:
// - blocking (command 0x0B): the next scripted entry is answered at once;
// - polled (0x0C starts, 0x0D polls, 0x0E cancels): each poll sees one more
//   key pressed until the scripted number of incomplete polls has passed.
//
// With an active work key and an all-digit entry the PIN is delivered as a
// PIN block (ISO 9564 format 0 without account number) enciphered under the
// work key, flagged as hexadecimal in the PIN answer; otherwise the entered
// characters are delivered as they are.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/bytes.h"

namespace zt::sim {

enum class PinOutcome { Confirmed, Cancelled, TimedOut };

struct PinEntry {
    std::string keys;           // the characters the person presses
    PinOutcome outcome = PinOutcome::Confirmed;
    int incompletePolls = 0;    // polled entry: polls answered "incomplete" first
};

class PinPad {
public:
    void QueueEntry(PinEntry entry);
    std::size_t PendingEntries() const;

    // Key management; answers reader status words.
    uint16_t LoadMasterKey(uint8_t index, ByteView key);
    uint16_t LoadWorkKey(uint8_t masterIndex, uint8_t workIndex, ByteView enciphered);
    uint16_t Activate(uint8_t masterIndex, uint8_t workIndex);
    std::optional<Bytes> MasterKey(uint8_t index) const;
    std::optional<Bytes> WorkKey(uint8_t masterIndex, uint8_t workIndex) const;
    std::optional<std::pair<uint8_t, uint8_t>> ActiveKey() const;

    // Blocking entry: the PIN answer of the next entry.
    uint16_t EnterBlocking(Bytes& answer);
    // Polled entry.
    uint16_t Start();
    uint16_t Poll(Bytes& answer);
    uint16_t Cancel();
    bool InEntry() const;

    // The PIN block of `digits` enciphered under `key` (8 bytes: DES,
    // 16 or 24: triple DES); empty when the digits do not fit a block.
    static Bytes EncipherPin(const std::string& digits, ByteView key);

private:
    uint16_t finish(const PinEntry& entry, Bytes& answer) const;
    Bytes pinAnswer(const std::string& keys) const;

    mutable std::mutex lock_;
    std::deque<PinEntry> entries_;
    std::map<uint8_t, Bytes> masterKeys_;
    std::map<std::pair<uint8_t, uint8_t>, Bytes> workKeys_;
    std::optional<std::pair<uint8_t, uint8_t>> active_;
    bool inEntry_ = false;
    std::optional<PinEntry> current_;
    int polls_ = 0;
};

}  // namespace zt::sim
