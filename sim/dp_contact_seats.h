// The contact seats of a DP reader. The host runs the cards' block protocol
// itself: every APDU reaches the reader as one block (NAD, PCB, LEN, the
// information bytes, LRC), and the reader hands the card's answer back as a
// block. The seats check each block and the send-sequence bit in its PCB,
// which must alternate 0x00, 0x40, ... over the blocks a seat has accepted
// since its card's ATR: each card numbers its own blocks, and a reset, a
// power-on that resets the card or a power-down starts them again. Not
// thread-safe: the DP device calls it under its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/bytes.h"
#include "cpu_card.h"

namespace zt::sim {

class DpContactSeats {
public:
    static constexpr uint8_t kSeats = 8;  // device seats 0 to 7

    void Insert(uint8_t seat, std::shared_ptr<CpuCard> card);
    bool Occupied(uint8_t seat) const;
    bool Powered(uint8_t seat) const;

    // DP status bytes; `atr` and `block` are the answers.
    uint8_t Reset(uint8_t seat, Bytes& atr);
    uint8_t PowerOn(uint8_t seat);
    uint8_t PowerDown(uint8_t seat);
    uint8_t Exchange(uint8_t seat, ByteView block, Bytes& answer);

    // The sequence bit the next block to `seat` must carry.
    uint8_t ExpectedSequence(uint8_t seat) const { return seat < kSeats ? numbering_[seat].expected : 0x00; }
    // Blocks refused for their framing or their sequence bit.
    int RefusedBlocks() const { return refused_; }

private:
    // The block numbering of one card, both ways.
    struct Numbering {
        uint8_t expected = 0x00;      // the PCB of the host's next block
        uint8_t cardSequence = 0x00;  // the PCB of the card's next answer block
    };

    uint8_t refuse(uint8_t status);
    void restartNumbering(uint8_t seat) { numbering_[seat] = Numbering{}; }

    std::array<std::shared_ptr<CpuCard>, kSeats> cards_;
    std::array<Numbering, kSeats> numbering_{};
    int refused_ = 0;
};

}  // namespace zt::sim
