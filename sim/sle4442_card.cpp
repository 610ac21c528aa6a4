/*
 * Sorts the 4442 function codes onto the memory operations inherited from PscMemoryCard, adding
 * only a protection read that answers the bits without data.
 */
#include "sle4442_card.h"

#include "rp_status.h"

namespace zt::sim {

Sle4442Card::Sle4442Card() : PscMemoryCard(kSize, kProtectedArea, kPscLength, kAttempts) {}

uint8_t Sle4442Card::Group() const { return memfn::kGroup4442; }

uint16_t Sle4442Card::Execute(uint8_t function, ByteView request, Bytes& answer) {
    // Covers the whole request, so the helpers below run with the lock held and must not take it
    // themselves.
    std::lock_guard<std::mutex> guard(lock_);
    switch (function) {
        case memfn::kRead4442:
            return read(request, answer);
        case memfn::kWrite4442:
            return write(request, false);
        case memfn::kPRead4442:
            return readProtection(request, answer);
        case memfn::kPWrite4442:
            // Unlike the 4428's PWrite, this one goes to the compare operation, not to write()
            // with a flag.
            return protectByCompare(request);
        case memfn::kVerify4442:
            return verify(request);
        case memfn::kReadPsc4442:
            return readPsc(request, answer);
        case memfn::kChangePsc4442:
            return changePsc(request);
        case memfn::kCounter4442:
            return readCounter(answer);
        default:
            return rpstatus::kUnsupported;
    }
}

// All 32 protection bits, whatever part of the area the request names.
uint16_t Sle4442Card::readProtection(ByteView request, Bytes& answer) const {
    MemoryRange range;
    // The limit is the 32-byte protected area, not the 256 bytes of memory. The range serves only
    // this check.
    if (uint16_t status = CheckReadRequest(request, kProtectedArea, range)) return status;
    // Replaces whatever the answer held.
    answer = writableBits(0, kProtectedArea);
    return rpstatus::kOk;
}

}  // namespace zt::sim
