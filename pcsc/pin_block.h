// PC/SC Part 10 PIN structures (PIN_VERIFY_STRUCTURE, PIN_MODIFY_STRUCTURE)
// and the placing of an entered PIN into the APDU template they carry. Pure
// functions: nothing here talks to a reader.
//
// Positions follow the CCID driver's reading of Part 10: the PIN position of
// bmFormatString and the length position of bmPINLengthFormat count from the
// start of the PIN block, in bits (most significant bit of a byte first) or
// bytes; the block of a verification starts at the first data byte (after
// Lc), the blocks of a modification at bInsertionOffsetOld/New.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"

namespace zt::pcsc {

// Status words a PIN operation answers instead of the card's.
enum class PinStatus : uint16_t {
    TimedOut = 0x6400,
    Cancelled = 0x6401,
    Mismatch = 0x6402,      // the new PIN and its confirmation differ
    BadLength = 0x6403,     // fewer or more digits than allowed
    BadStructure = 0x6B80,  // a field the structure or the pad cannot honour
};

// The fields of both structures that say how one PIN is entered and placed.
struct PinFormat {
    uint8_t timeoutSeconds = 0;  // bTimerOut; 0: the pad's default
    uint8_t formatString = 0;
    uint8_t blockString = 0;
    uint8_t lengthFormat = 0;
    uint8_t minDigits = 0;  // of wPINMaxExtraDigit
    uint8_t maxDigits = 0;
    uint8_t entryValidation = 0;
};

struct PinVerify {
    PinFormat format;
    Bytes apdu;  // abData, the template
};

struct PinModify {
    PinFormat format;
    uint8_t offsetOld = 0;
    uint8_t offsetNew = 0;
    bool askCurrent = false;  // bConfirmPIN bit 1
    bool confirmNew = false;  // bConfirmPIN bit 0
    Bytes apdu;
};

// Empty when the structure is shorter than its header, its ulDataLength
// does not account for exactly the bytes that follow, or the template is
// shorter than an APDU header or longer than a short APDU.
std::optional<PinVerify> ParsePinVerify(ByteView structure);
std::optional<PinModify> ParsePinModify(ByteView structure);

// What the pad takes: digits only, between these counts.
struct PadDigits {
    uint8_t fewest;
    uint8_t most;
};

// The entry validation condition the pad offers: its OK key.
inline constexpr uint8_t kValidateByOkKey = 0x02;

// The digit counts a PIN in this format may have on this pad, or empty
// when the format cannot be honoured with this template: an unknown coding,
// a validation condition without the OK key, an empty range, a block or a
// length field outside the template's data. `blockAt` is the block's offset
// from the first data byte; `variable` allows the block size 0 (the data
// field then ends after the PIN and Lc is set to fit).
std::optional<PadDigits> DigitsAllowed(const PinFormat& format, ByteView apdu, std::size_t blockAt, PadDigits pad,
                                       bool variable);

// Places `digits` (characters 0 to 9, a count DigitsAllowed accepted) into
// `apdu` as the format says, with the length field when it asks for one.
// Every template byte the PIN and its length do not cover is kept.
void PlacePin(const PinFormat& format, std::string_view digits, std::size_t blockAt, Bytes& apdu);

}  // namespace zt::pcsc
