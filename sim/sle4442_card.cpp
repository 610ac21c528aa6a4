#include "sle4442_card.h"

#include <algorithm>

#include "rp_status.h"

namespace zt::sim {
namespace {

namespace st = rpstatus;

}  // namespace

Sle4442Card::Sle4442Card() { memory_.fill(0xFF); }

uint8_t Sle4442Card::Group() const { return memfn::kGroup4442; }

uint16_t Sle4442Card::Execute(uint8_t function, ByteView request, Bytes& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    switch (function) {
        case memfn::kRead4442:
            return read(request, answer);
        case memfn::kWrite4442:
            return write(request);
        case memfn::kPRead4442:
            return readProtection(request, answer);
        case memfn::kPWrite4442:
            return writeProtection(request);
        case memfn::kVerify4442:
            return verify(request);
        case memfn::kReadPsc4442:
            return readPsc(request, answer);
        case memfn::kChangePsc4442:
            return changePsc(request);
        case memfn::kCounter4442:
            answer = {counter_};
            return st::kOk;
        default:
            return st::kUnsupported;
    }
}

uint16_t Sle4442Card::read(ByteView request, Bytes& answer) const {
    MemoryRange range;
    if (uint16_t status = CheckReadRequest(request, kSize, range)) return status;
    answer.assign(memory_.begin() + range.address, memory_.begin() + range.address + range.length);
    return st::kOk;
}

// A protected byte keeps its value: a write that would change one fails whole.
uint16_t Sle4442Card::write(ByteView request) {
    MemoryRange range;
    if (uint16_t status = CheckWriteRequest(request, kSize, range)) return status;
    if (!unlocked_) return st::kMemoryPassword;
    ByteView data = request.subspan(4);
    for (uint32_t i = 0; i < range.length; ++i) {
        const uint32_t at = range.address + i;
        if (at < kProtectedArea && protected_[at] && memory_[at] != data[i]) return st::kMemoryWrite;
    }
    std::copy(data.begin(), data.end(), memory_.begin() + range.address);
    return st::kOk;
}

// The 32 protection bits, 1 while a byte can still be written.
uint16_t Sle4442Card::readProtection(ByteView request, Bytes& answer) const {
    MemoryRange range;
    if (uint16_t status = CheckReadRequest(request, kProtectedArea, range)) return status;
    bool writable[kProtectedArea];
    for (uint32_t i = 0; i < kProtectedArea; ++i) writable[i] = !protected_[i];
    answer = PackBits(writable, kProtectedArea);
    return st::kOk;
}

// Protecting a byte needs its current value as confirmation.
uint16_t Sle4442Card::writeProtection(ByteView request) {
    MemoryRange range;
    if (uint16_t status = CheckWriteRequest(request, kProtectedArea, range)) return status;
    if (!unlocked_) return st::kMemoryPassword;
    ByteView data = request.subspan(4);
    for (uint32_t i = 0; i < range.length; ++i) {
        if (memory_[range.address + i] != data[i]) return st::kMemoryWrite;
    }
    for (uint32_t i = 0; i < range.length; ++i) protected_[range.address + i] = true;
    return st::kOk;
}

uint16_t Sle4442Card::verify(ByteView request) {
    if (request.size() != psc_.size()) return st::kParameter;
    if (counter_ == 0) return st::kMemoryCounterZero;
    if (!std::equal(request.begin(), request.end(), psc_.begin())) {
        --counter_;
        unlocked_ = false;
        return counter_ == 0 ? st::kMemoryCounterZero : st::kMemoryPassword;
    }
    counter_ = kAttempts;
    unlocked_ = true;
    return st::kOk;
}

// The chip reads its PSC back as zeros until it has been presented.
uint16_t Sle4442Card::readPsc(ByteView request, Bytes& answer) const {
    if (!request.empty()) return st::kParameter;
    answer.assign(psc_.size(), 0x00);
    if (unlocked_) answer.assign(psc_.begin(), psc_.end());
    return st::kOk;
}

uint16_t Sle4442Card::changePsc(ByteView request) {
    if (request.size() != psc_.size()) return st::kParameter;
    if (!unlocked_) return st::kMemoryPassword;
    std::copy(request.begin(), request.end(), psc_.begin());
    return st::kOk;
}

Bytes Sle4442Card::Memory() const {
    std::lock_guard<std::mutex> guard(lock_);
    return Bytes(memory_.begin(), memory_.end());
}
void Sle4442Card::SetMemory(uint32_t address, ByteView data) {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < data.size() && address + i < kSize; ++i) memory_[address + i] = data[i];
}
bool Sle4442Card::IsProtected(uint32_t address) const {
    std::lock_guard<std::mutex> guard(lock_);
    return address < kProtectedArea && protected_[address];
}
void Sle4442Card::Protect(uint32_t address) {
    std::lock_guard<std::mutex> guard(lock_);
    if (address < kProtectedArea) protected_[address] = true;
}
Bytes Sle4442Card::Psc() const {
    std::lock_guard<std::mutex> guard(lock_);
    return Bytes(psc_.begin(), psc_.end());
}
void Sle4442Card::SetPsc(ByteView psc3) {
    std::lock_guard<std::mutex> guard(lock_);
    if (psc3.size() == psc_.size()) std::copy(psc3.begin(), psc3.end(), psc_.begin());
}
uint8_t Sle4442Card::ErrorCounter() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counter_;
}
void Sle4442Card::SetErrorCounter(uint8_t attempts) {
    std::lock_guard<std::mutex> guard(lock_);
    counter_ = std::min(attempts, kAttempts);
}
bool Sle4442Card::IsUnlocked() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unlocked_;
}

}  // namespace zt::sim
