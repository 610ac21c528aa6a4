// One slot of a reader as pcscd sees it: a card seat or the field. Every
// operation answers a result code of the library (ResultOk or negative); the
// handler turns them into IFD codes. A slot is used by one thread at a time
// (the handler holds the slot's lock); slots of one reader run in parallel,
// their frames ordered by the reader's own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/bytes.h"

namespace zt::pcsc {

enum class Presence { Present, Absent, Failed };

// The longest ATR pcsc-lite keeps (MAX_ATR_SIZE).
inline constexpr std::size_t kMostAtrBytes = 33;

class Slot {
public:
    virtual ~Slot() = default;

    // Power-up and warm reset both give the card's ATR.
    virtual int32_t PowerUp(Bytes& atr) = 0;
    virtual int32_t PowerDown() = 0;
    // pcsc-lite's protocol bits (kProtocolT0, kProtocolT1).
    virtual bool AcceptsProtocol(uint32_t protocol) const = 0;
    // `room` is the caller's buffer; a longer answer is ErrBufferOverflow.
    virtual int32_t Transmit(ByteView apdu, std::size_t room, Bytes& response) = 0;
    virtual Presence Look() = 0;
    // The longest command APDU the slot carries (SCARD_ATTR_MAXINPUT).
    virtual std::size_t MostApduIn() const = 0;

    // The ATR of the card while it is powered; empty otherwise.
    const Bytes& Atr() const { return atr_; }

    // pcscd sets a protocol only for a card it holds powered. Once it has
    // powered an idle card down by itself, a power-up that fails on its next
    // connect (its presence check met a line fault, say) leaves the card
    // marked powered and in use, with an ATR no power-up gave: pcscd asks
    // for the protocol, and never powers the card again while it stays in.
    // A protocol asked for a card the driver holds unpowered makes the next
    // look fail, so that pcscd forgets the card and powers it afresh when
    // the look after finds it.
    bool SetProtocol(uint32_t protocol) {
        if (AcceptsProtocol(protocol)) return true;
        if (atr_.empty()) pcscdOutOfStep_ = true;
        return false;
    }
    // What pcscd is told when it looks for a card.
    Presence Poll() { return std::exchange(pcscdOutOfStep_, false) ? Presence::Failed : Look(); }

protected:
    Bytes atr_;

private:
    bool pcscdOutOfStep_ = false;
};

}  // namespace zt::pcsc
