/*
 * Translates device status words into the library's result codes by a linear search through one
 * constant table, with a catch-all code for words it does not list.
 */
#include "protocol/rp_status.h"

#include <array>

#include "common/result_codes.h"

namespace zt::reader::protocol {
namespace {

struct StatusEntry {
    uint16_t status;
    int32_t result;
};

// Several words may share a result, as 0x020C and 0x8002 do, so a result cannot be turned back
// into its word. Keep the stated size equal to the number of rows: fewer rows would leave
// zero-filled entries at the end.
constexpr std::array<StatusEntry, 38> kStatusTable{{
    {0x0000, ResultOk},
    {0x0001, ErrPortSetup},
    {0x0200, ErrNoCard},
    {0x0201, ErrVerify},
    {0x0202, ErrNotAuthenticated},
    {0x0203, ErrValueOverflow},
    {0x0204, ErrRestore},
    {0x0205, ErrTransfer},
    {0x0206, ErrWrite},
    {0x0207, ErrIncrement},
    {0x0208, ErrDecrement},
    {0x0209, ErrValueOperation},
    {0x020A, ErrRead},
    {0x020B, ErrLoadKey},
    {0x020C, ErrAddressRange},
    {0x020D, ErrAnticollision},
    {0x020E, ErrSelect},
    {0x1002, ErrParameter},
    {0x1003, ErrNoResponse},
    {0x1004, ErrCommandUnsupported},
    {0x1005, ErrTimeout},
    {0x1006, ErrPinCancelled},
    {0x1007, ErrPinTimeout},
    {0x1008, ErrNotInPinEntry},
    {0x1009, ErrPinIncomplete},
    {0x100A, ErrMissingKey},
    {0x100B, ErrMagData},
    {0x3000, ErrMemoryCounterZero},
    {0x3001, ErrMemoryPassword},
    {0x3002, ErrMemoryRead},
    {0x3003, ErrMemoryWrite},
    {0x3004, ErrMemoryAddress},
    {0x8002, ErrAddressRange},
    {0x8003, ErrWriteConfig},
    {0xC001, ErrCpuApdu},
    {0xC002, ErrCpuReset},
    {0xC003, ErrCardNotPowered},
    {0xC004, ErrNoCardDetected},
}};

}  // namespace

int32_t MapRpStatus(uint32_t status) {
    // Compares the full 32 bits, so 0x10200 does not match 0x0200 and falls through to the
    // catch-all.
    for (const StatusEntry& entry : kStatusTable)
        if (entry.status == status) return entry.result;
    return ErrReaderUnknown;
}

}  // namespace zt::reader::protocol
