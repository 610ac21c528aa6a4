// The PIN pad of a DP reader: the host sets the PIN length and time-out,
// switches ciphering on or off and downloads one 8-byte DES key; the person's
// keys are scripted by the test in advance (PinEntry of pin_pad.h).
//
// Three ways the host reads an entry:
// - PIN reading (0xCC): a flag byte (0xFF ciphered, 0x00 plain), the number
//   of bytes that follow, then the PIN, ciphered under the downloaded key in
//   8-byte blocks filled with 0xFF when ciphering is on;
// - the PIN-pad entry (0x40): the entered characters followed by 0x0D;
// - the prompt command (0xB4 with a prompt byte): the entered characters.
// An entry cancelled or timed out answers the status 9 or 4; no scripted
// entry at all counts as timed out. Not thread-safe: the DP device calls it
// under its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "common/bytes.h"
#include "pin_pad.h"

namespace zt::sim {

struct DpPinPadState {
    uint8_t length = 0;          // 0: as many keys as the person presses
    uint8_t timeoutSeconds = 0;
    bool ciphered = false;
    Bytes key = Bytes(8, 0x00);
    uint8_t keyTrailer = 0;      // the ninth byte of the key download
    std::vector<uint8_t> prompts;  // prompt bytes of the 0x40 and 0xB4 entries
};

class DpPinPad {
public:
    void QueueEntry(PinEntry entry) { entries_.push_back(std::move(entry)); }
    std::size_t PendingEntries() const { return entries_.size(); }
    const DpPinPadState& State() const { return state_; }

    // DP status bytes.
    uint8_t Setup(uint8_t length, uint8_t timeoutSeconds);
    uint8_t SetCiphering(uint8_t flag);
    uint8_t DownloadKey(ByteView keyAndTrailer);
    uint8_t ReadPin(Bytes& answer);
    uint8_t PadEntry(uint8_t prompt, Bytes& answer);
    uint8_t PromptEntry(uint8_t prompt, Bytes& answer);

private:
    // The keys of the next confirmed entry, cut to the set-up length.
    uint8_t nextKeys(std::string& keys);

    std::deque<PinEntry> entries_;
    DpPinPadState state_;
};

}  // namespace zt::sim
