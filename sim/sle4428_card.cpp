/*
 * Sorts the 4428 function codes onto the memory operations inherited from PscMemoryCard, adding
 * only a protection read that joins data and bits in one answer.
 */
#include "sle4428_card.h"

#include "rp_status.h"

namespace zt::sim {

// kSize is passed twice because the protected area is the whole memory, all 1024 bytes.
Sle4428Card::Sle4428Card() : PscMemoryCard(kSize, kSize, kPscLength, kAttempts) {}

uint8_t Sle4428Card::Group() const { return memfn::kGroup4428; }

uint16_t Sle4428Card::Execute(uint8_t function, ByteView request, Bytes& answer) {
    // Held for the whole request. The mutex is not recursive, so a helper called from here must
    // not lock it again.
    std::lock_guard<std::mutex> guard(lock_);
    switch (function) {
        case memfn::kRead4428:
            return read(request, answer);
        case memfn::kWrite4428:
            return write(request, false);
        case memfn::kPReadData4428:
            return readProtection(request, answer);
        case memfn::kPWrite4428:
            // Both write functions share write() and differ only in this flag.
            return write(request, true);
        case memfn::kPWriteData4428:
            return protectByCompare(request);
        case memfn::kVerify4428:
            return verify(request);
        case memfn::kReadPsc4428:
            return readPsc(request, answer);
        case memfn::kChangePsc4428:
            return changePsc(request);
        case memfn::kCounter4428:
            return readCounter(answer);
        default:
            return rpstatus::kUnsupported;
    }
}

// The data bytes of the range, then their protection bits.
uint16_t Sle4428Card::readProtection(ByteView request, Bytes& answer) const {
    MemoryRange range;
    // Fills range for the bits below; a nonzero status ends the request before any data is read.
    if (uint16_t status = CheckReadRequest(request, kSize, range)) return status;
    if (uint16_t status = read(request, answer)) return status;
    const Bytes bits = writableBits(range.address, range.length);
    answer.insert(answer.end(), bits.begin(), bits.end());
    return rpstatus::kOk;
}

}  // namespace zt::sim
