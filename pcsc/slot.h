// One slot of a reader as pcscd sees it: a card seat or the field. Every
// operation answers a result code of the library (ResultOk or negative); the
// handler turns them into IFD codes. A slot is used by one thread at a time
// (the handler holds the slot's lock); slots of one reader run in parallel,
// their frames ordered by the reader's own lock.
#pragma once

#include <cstddef>
#include <cstdint>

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

protected:
    Bytes atr_;
};

}  // namespace zt::pcsc
