// PIN verification and change with the PIN typed on the reader's own pad
// (FEATURE_VERIFY_PIN_DIRECT, FEATURE_MODIFY_PIN_DIRECT): the PIN is taken
// with the library's PIN entry operation (with its LCD prompt and voice),
// placed into the structure's APDU template and sent to the slot's card.
// The PIN never leaves the driver but inside that APDU: the frames that
// carry it are masked in the frame trace, and every buffer of the driver
// that held it is wiped however the operation ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "pin_block.h"
#include "reader/reader.h"
#include "slot.h"

namespace zt::pcsc {

// The PIN lengths of ISO 9564 PIN blocks, which the pad takes. (Enciphered
// PIN blocks come as longer texts, so they are never taken for a PIN.)
inline constexpr PadDigits kPadDigits{4, 12};
// bTimerOut 0: the time a person has for each PIN.
inline constexpr uint8_t kDefaultEntrySeconds = 30;

// On ResultOk `response` holds the card's response APDU, or the two status
// bytes of PinStatus when the entry or the structure stopped the operation
// (nothing was sent to the card then). A negative result is the reader's or
// the card exchange's failure; `room` bounds the card's response.
int32_t VerifyPinOnPad(reader::Reader& device, Slot& slot, ByteView structure, std::size_t room, Bytes& response);
int32_t ModifyPinOnPad(reader::Reader& device, Slot& slot, ByteView structure, std::size_t room, Bytes& response);

}  // namespace zt::pcsc
