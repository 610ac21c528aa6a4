// Shared by the legacy exports: the old interface's 16-bit results, its
// signed 16-bit lengths and its numbering of the SAM seats.
#pragma once

#include <cstdint>
#include <iterator>

#include "api/export_guard.h"
#include "common/result_codes.h"

namespace zt::api::legacy {

// Every result code fits 16 bits (the device statuses of the older readers
// reach -225), and no wrapped count exceeds 32767.
template <class Body>
int16_t run(Body&& body) noexcept {
    return static_cast<int16_t>(guardExport([&]() -> int32_t { return body(); }));
}

// Every legacy function that takes a handle looks it up before it checks
// anything else, and holds the reader while the body runs; a body that goes
// on through a handle-API export passes the handle again.
template <class Body>
int16_t runOnReader(uint64_t handle, Body&& body) noexcept {
    return run([&] { return withReader(handle, [&](reader::Reader& r) -> int32_t { return body(r); }); });
}

// The wrapped handle-API export's count is not part of the old answer.
inline int32_t zeroOnSuccess(int32_t result) { return result < 0 ? result : ResultOk; }

// Offsets and lengths go on sign-extended, as the old interface passed them.
inline uint32_t widened(int16_t value) { return static_cast<uint32_t>(int32_t{value}); }

// A negative length describes no bytes; sign-extended it would make a read
// or write of about four gigabytes of the caller's memory.
inline bool isNegative(int16_t length) { return length < 0; }

// Legacy SAM numbers 1 to 4 are seats 2 to 5 and 5 is seat 1; 0 and every
// other number is the card seat 0.
inline constexpr uint8_t kSeatOfSamNumber[] = {0, 2, 3, 4, 5, 1};

inline uint8_t seatOf(uint8_t sam) { return sam < std::size(kSeatOfSamNumber) ? kSeatOfSamNumber[sam] : 0; }

}  // namespace zt::api::legacy
