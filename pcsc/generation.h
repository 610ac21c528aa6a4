// What the driver needs to know about each reader generation: which device
// seat stands behind each slot, the short-APDU limits of its contact seats,
// how it reports a card in a seat and how a card in its field is woken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "reader/reader.h"

namespace zt::pcsc {

enum class SlotKind {
    Contact,  // the seat for the user's card
    Field,    // the contactless field
    Sam,      // a SAM seat
};

struct SlotSeat {
    SlotKind kind;
    uint8_t seat;  // the seat number of the Reader operations
};


// How the card-status operation tells about a seat.
enum class StatusRead {
    PresenceByte,  // one byte for the whole reader: bit 0 a card in the contact seat
    SeatState,     // a state per seat: 0 empty, 1 a card, 2 a powered card
};

struct Generation {
    const char* product;            // the reader's type, as SCARD_ATTR_VENDOR_IFD_TYPE tells it
    std::span<const SlotSeat> slots;  // slot 0 first
    std::size_t mostApduIn;         // the longest command APDU a contact seat carries
    std::size_t mostApduOut;        // the longest response APDU
    StatusRead status;
    bool fieldInStatus;             // the card status also tells about the field
    uint8_t activationMode;         // the mode byte of OpenCardExt that wakes a card, halted ones too
    uint8_t keyAMode;               // the mode bytes of MifareAuth for key A and key B
    uint8_t keyBMode;
    uint8_t fieldSeat;              // the seat of the field card's APDUs, kNoSeat without one
};

inline constexpr uint8_t kNoSeat = 0xFF;

const Generation& GenerationOf(const reader::Reader& reader);

// The largest short APDU, whatever the reader: CLA INS P1 P2 Lc, 255 data
// bytes and Le in, 256 data bytes and SW1 SW2 out.
inline constexpr std::size_t kShortApduIn = 261;
inline constexpr std::size_t kShortApduOut = 258;

}  // namespace zt::pcsc
