/*
 * Keeps up to eight contact cards and passes APDUs to them out of the host's blocks. Exchange
 * checks the seat, the power, the framing and the sequence bit in that order, and only then lets
 * the card see the command. The numbering moves on after a complete exchange and starts again
 * where a card is reset or powered down.
 */
#include "dp_contact_seats.h"

#include "dp_status.h"

namespace zt::sim {
namespace {

namespace st = dpstatus;

constexpr uint8_t kSequenceBit = 0x40;
constexpr std::size_t kBlockExtra = 4;  // NAD, PCB, LEN, LRC
constexpr std::size_t kMaxInformation = 254;

Bytes blockAround(uint8_t pcb, ByteView information) {
    Bytes block{0x00, pcb, static_cast<uint8_t>(information.size())};
    block.insert(block.end(), information.begin(), information.end());
    // The check byte makes the XOR of the whole block zero, which Exchange tests on the way in: 00
    // 40 02 90 00 gets D2.
    block.push_back(xorOf(block));
    return block;
}

}  // namespace

void DpContactSeats::Insert(uint8_t seat, std::shared_ptr<CpuCard> card) {
    if (seat < kSeats) cards_[seat] = std::move(card);
}

bool DpContactSeats::Occupied(uint8_t seat) const { return seat < kSeats && cards_[seat]; }

bool DpContactSeats::Powered(uint8_t seat) const { return Occupied(seat) && cards_[seat]->IsPowered(); }

uint8_t DpContactSeats::Reset(uint8_t seat, Bytes& atr) {
    if (!Occupied(seat)) return st::kNoCard;
    cards_[seat]->Reset();
    restartNumbering(seat);
    atr = cards_[seat]->Atr();
    return st::kOk;
}

uint8_t DpContactSeats::PowerOn(uint8_t seat) {
    if (!Occupied(seat)) return st::kNoCard;
    // A card that is already on is not reset, so its numbering has to go on where it was.
    if (cards_[seat]->IsPowered()) return st::kOk;
    cards_[seat]->Reset();
    restartNumbering(seat);
    return st::kOk;
}

uint8_t DpContactSeats::PowerDown(uint8_t seat) {
    if (!Occupied(seat)) return st::kNoCard;
    cards_[seat]->PowerDown();
    restartNumbering(seat);
    return st::kOk;
}

uint8_t DpContactSeats::refuse(uint8_t status) {
    ++refused_;
    return status;
}

// Only information blocks without chaining: PCB 0x00 or 0x40.
uint8_t DpContactSeats::Exchange(uint8_t seat, ByteView block, Bytes& answer) {
    if (!Occupied(seat)) return st::kNoCard;
    if (!cards_[seat]->IsPowered()) return st::kCardNotPowered;
    // The size test comes first because the later ones read the first three bytes. A five-byte
    // APDU needs LEN 05 in a block of nine bytes.
    if (block.size() < kBlockExtra || block[0] != 0x00 || (block[1] & ~kSequenceBit) != 0 ||
        block[2] != block.size() - kBlockExtra || xorOf(block) != 0) {
        return refuse(st::kBlockFormat);
    }
    Numbering& numbering = numbering_[seat];
    if (block[1] != numbering.expected) return refuse(st::kBlockSequence);

    const Bytes response = cards_[seat]->Transmit(block.subspan(3, block[2]));
    // The answer's LEN is a single byte, and longer responses end here with `answer` untouched.
    if (response.size() > kMaxInformation) return st::kCardError;
    answer = blockAround(numbering.cardSequence, response);
    // Refused blocks return before this point, so the host's next block must still carry the same
    // bit.
    numbering.expected ^= kSequenceBit;
    numbering.cardSequence ^= kSequenceBit;
    return st::kOk;
}

}  // namespace zt::sim
