// Building blocks shared by the DP device and card operations: the command
// round trip (the same as for RP readers), the seat address, the front-end
// tunnel through the reader's own exchange, and the rule for outputs that an
// unlisted device status left unwritten.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/result_codes.h"
#include "reader/reader.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader::dpdevice {

using rpdevice::Answer;
using rpdevice::Fetch;
using rpdevice::Send;
using rpdevice::SendOnly;
using rpdevice::TransportIsOpen;
using rpdevice::UserWaitTimeout;

// Text outputs of this generation are replaced by the answer bytes.
int32_t FetchText(Reader& reader, uint32_t code, Bytes request, std::string& text);

// The device seat of a card seat: seat 0 is device seat 0, seats from 2 on
// are device seats from 1 on; seat 1 is the contactless card.
inline constexpr uint8_t kContactlessSeat = 1;
uint8_t DeviceSeat(uint8_t seat);
// The address byte of a device seat, the four zero bytes, then `more`.
Bytes SeatRequest(uint8_t deviceSeat, ByteView more = {});

// The device answers an unlisted status as a positive result, which callers
// take for success. An operation whose output only a clean answer fills
// answers ErrReaderUnknown instead, so no caller reads an output that was
// never written.
inline int32_t UnlessUnwritten(int32_t result) { return result > 0 ? ErrReaderUnknown : result; }

// The front-end tunnel over the reader's Transceive.
int32_t Chip(Reader& reader, ByteView commandBytes, Bytes& answer);
int32_t ChipData(Reader& reader, uint8_t cardCommand, ByteView data, Bytes& answer);

// The status rule of the front-end's data exchanges and releases: a result
// other than ResultOk is answered; otherwise the status byte that starts
// the answer, negated (0 for success). An answer without it is malformed.
int32_t FrontEndStatus(int32_t result, const Bytes& answer);

}  // namespace zt::reader::dpdevice
