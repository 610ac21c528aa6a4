/*
 * Keeps the state of a simulated memory card with a security code and answers its commands with
 * status words. Length or range is checked first, then the unlocked flag where memory or PSC would
 * change, so a refused command leaves both as they were. verify sets the flag that write,
 * protectByCompare and changePsc ask for. The commands expect lock_ to be held already, while the
 * public accessors take it themselves and would deadlock if a command called them.
 */
#include "psc_memory_card.h"

#include <algorithm>
#include <memory>

#include "rp_status.h"

namespace zt::sim {
namespace {

namespace st = rpstatus;

// Where a write request's data bytes start: after address and length.
constexpr std::size_t kRangeFields = 4;

}  // namespace

PscMemoryCard::PscMemoryCard(uint32_t size, uint32_t protectable, std::size_t pscLength, uint8_t attempts)
    : attempts_(attempts),
      memory_(size, 0xFF),
      protected_(std::min(protectable, size), false),
      psc_(pscLength, 0xFF),
      counter_(attempts) {}

uint16_t PscMemoryCard::read(ByteView request, Bytes& answer) const {
    MemoryRange range;
    if (uint16_t status = CheckReadRequest(request, static_cast<uint32_t>(memory_.size()), range)) return status;
    answer.assign(memory_.begin() + range.address, memory_.begin() + range.address + range.length);
    return st::kOk;
}

uint16_t PscMemoryCard::write(ByteView request, bool protect) {
    MemoryRange range;
    if (uint16_t status = CheckWriteRequest(request, static_cast<uint32_t>(memory_.size()), range)) return status;
    if (!unlocked_) return st::kMemoryPassword;
    const ByteView data = request.subspan(kRangeFields);
    // All bytes are checked before the first is stored, so a refusal halfway cannot leave a
    // partial write. Rewriting a protected byte with its present value passes.
    for (uint32_t i = 0; i < range.length; ++i) {
        const uint32_t at = range.address + i;
        if (isProtected(at) && memory_[at] != data[i]) return st::kMemoryWrite;
    }
    for (uint32_t i = 0; i < range.length; ++i) {
        const uint32_t at = range.address + i;
        memory_[at] = data[i];
        if (protect && at < protected_.size()) protected_[at] = true;
    }
    return st::kOk;
}

uint16_t PscMemoryCard::protectByCompare(ByteView request) {
    MemoryRange range;
    // The limit is the protectable area, not the whole memory, so protected_ can be indexed below
    // without a further check.
    if (uint16_t status = CheckWriteRequest(request, static_cast<uint32_t>(protected_.size()), range)) return status;
    if (!unlocked_) return st::kMemoryPassword;
    const ByteView data = request.subspan(kRangeFields);
    for (uint32_t i = 0; i < range.length; ++i) {
        if (memory_[range.address + i] != data[i]) return st::kMemoryWrite;
    }
    for (uint32_t i = 0; i < range.length; ++i) protected_[range.address + i] = true;
    return st::kOk;
}

uint16_t PscMemoryCard::verify(ByteView request) {
    if (request.size() != psc_.size()) return st::kParameter;
    // An exhausted counter refuses even the right PSC, and this comes before the comparison so
    // that the decrement below cannot wrap past 0.
    if (counter_ == 0) return st::kMemoryCounterZero;
    if (!std::equal(request.begin(), request.end(), psc_.begin())) {
        // With 3 attempts, wrong codes leave 2, 1 and 0, and the third already answers
        // kMemoryCounterZero. A wrong code also locks a card that was unlocked.
        --counter_;
        unlocked_ = false;
        return counter_ == 0 ? st::kMemoryCounterZero : st::kMemoryPassword;
    }
    counter_ = attempts_;
    unlocked_ = true;
    return st::kOk;
}

uint16_t PscMemoryCard::readPsc(ByteView request, Bytes& answer) const {
    if (!request.empty()) return st::kParameter;
    answer.assign(psc_.size(), 0x00);
    if (unlocked_) answer = psc_;
    return st::kOk;
}

uint16_t PscMemoryCard::changePsc(ByteView request) {
    if (request.size() != psc_.size()) return st::kParameter;
    if (!unlocked_) return st::kMemoryPassword;
    // The card stays unlocked; the new code counts from the next verify on.
    psc_.assign(request.begin(), request.end());
    return st::kOk;
}

uint16_t PscMemoryCard::readCounter(Bytes& answer) const {
    answer = {counter_};
    return st::kOk;
}

Bytes PscMemoryCard::writableBits(uint32_t address, uint32_t length) const {
    // PackBits gets a plain bool array because std::vector<bool> has no bool pointer to offer.
    // Addresses past the protectable area count as writable.
    const auto writable = std::make_unique<bool[]>(length);
    for (uint32_t i = 0; i < length; ++i) writable[i] = !isProtected(address + i);
    return PackBits(writable.get(), length);
}

Bytes PscMemoryCard::Memory() const {
    std::lock_guard<std::mutex> guard(lock_);
    return memory_;
}

// Sets up the contents directly: neither the PSC nor protected bytes stand in the way.
void PscMemoryCard::SetMemory(uint32_t address, ByteView data) {
    std::lock_guard<std::mutex> guard(lock_);
    CopyClipped(memory_, address, data);
}

bool PscMemoryCard::IsProtected(uint32_t address) const {
    std::lock_guard<std::mutex> guard(lock_);
    return isProtected(address);
}

void PscMemoryCard::Protect(uint32_t address) {
    std::lock_guard<std::mutex> guard(lock_);
    if (address < protected_.size()) protected_[address] = true;
}

Bytes PscMemoryCard::Psc() const {
    std::lock_guard<std::mutex> guard(lock_);
    return psc_;
}

void PscMemoryCard::SetPsc(ByteView psc) {
    std::lock_guard<std::mutex> guard(lock_);
    if (psc.size() == psc_.size()) psc_.assign(psc.begin(), psc.end());
}

uint8_t PscMemoryCard::ErrorCounter() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counter_;
}

void PscMemoryCard::SetErrorCounter(uint8_t attempts) {
    std::lock_guard<std::mutex> guard(lock_);
    // Capped at the card's own maximum. Setting 0 blocks verify but does not lock a card that is
    // already unlocked.
    counter_ = std::min(attempts, attempts_);
}

bool PscMemoryCard::IsUnlocked() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unlocked_;
}

}  // namespace zt::sim
