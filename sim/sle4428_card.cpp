#include "sle4428_card.h"

#include <algorithm>

#include "rp_status.h"

namespace zt::sim {
namespace {

namespace st = rpstatus;

}  // namespace

Sle4428Card::Sle4428Card() { memory_.fill(0xFF); }

uint8_t Sle4428Card::Group() const { return memfn::kGroup4428; }

uint16_t Sle4428Card::Execute(uint8_t function, ByteView request, Bytes& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    switch (function) {
        case memfn::kRead4428:
            return read(request, answer);
        case memfn::kWrite4428:
            return write(request, false);
        case memfn::kPReadData4428:
            return readProtection(request, answer);
        case memfn::kPWrite4428:
            return write(request, true);
        case memfn::kPWriteData4428:
            return protectByCompare(request);
        case memfn::kVerify4428:
            return verify(request);
        case memfn::kReadPsc4428:
            if (!request.empty()) return st::kParameter;
            answer.assign(psc_.size(), 0x00);
            if (unlocked_) answer.assign(psc_.begin(), psc_.end());
            return st::kOk;
        case memfn::kChangePsc4428:
            return changePsc(request);
        case memfn::kCounter4428:
            answer = {counter_};
            return st::kOk;
        default:
            return st::kUnsupported;
    }
}

uint16_t Sle4428Card::read(ByteView request, Bytes& answer) const {
    MemoryRange range;
    if (uint16_t status = CheckReadRequest(request, kSize, range)) return status;
    answer.assign(memory_.begin() + range.address, memory_.begin() + range.address + range.length);
    return st::kOk;
}

// `protect`: each written byte is protected afterwards (write with
// protection). A write that would change a protected byte fails whole.
uint16_t Sle4428Card::write(ByteView request, bool protect) {
    MemoryRange range;
    if (uint16_t status = CheckWriteRequest(request, kSize, range)) return status;
    if (!unlocked_) return st::kMemoryPassword;
    ByteView data = request.subspan(4);
    for (uint32_t i = 0; i < range.length; ++i) {
        const uint32_t at = range.address + i;
        if (protected_[at] && memory_[at] != data[i]) return st::kMemoryWrite;
    }
    for (uint32_t i = 0; i < range.length; ++i) {
        memory_[range.address + i] = data[i];
        if (protect) protected_[range.address + i] = true;
    }
    return st::kOk;
}

// The data bytes of the range, then their protection bits packed eight to a
// byte, the first address in the most significant bit, 1 while writable.
uint16_t Sle4428Card::readProtection(ByteView request, Bytes& answer) const {
    MemoryRange range;
    if (uint16_t status = CheckReadRequest(request, kSize, range)) return status;
    answer.assign(memory_.begin() + range.address, memory_.begin() + range.address + range.length);
    bool flags[kSize];
    for (uint32_t i = 0; i < range.length; ++i) flags[i] = !protected_[range.address + i];
    Bytes bits = PackBits(flags, range.length);
    answer.insert(answer.end(), bits.begin(), bits.end());
    return st::kOk;
}

// Protecting a byte needs its current value as confirmation.
uint16_t Sle4428Card::protectByCompare(ByteView request) {
    MemoryRange range;
    if (uint16_t status = CheckWriteRequest(request, kSize, range)) return status;
    if (!unlocked_) return st::kMemoryPassword;
    ByteView data = request.subspan(4);
    for (uint32_t i = 0; i < range.length; ++i) {
        if (memory_[range.address + i] != data[i]) return st::kMemoryWrite;
    }
    for (uint32_t i = 0; i < range.length; ++i) protected_[range.address + i] = true;
    return st::kOk;
}

uint16_t Sle4428Card::verify(ByteView request) {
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

uint16_t Sle4428Card::changePsc(ByteView request) {
    if (request.size() != psc_.size()) return st::kParameter;
    if (!unlocked_) return st::kMemoryPassword;
    std::copy(request.begin(), request.end(), psc_.begin());
    return st::kOk;
}

Bytes Sle4428Card::Memory() const {
    std::lock_guard<std::mutex> guard(lock_);
    return Bytes(memory_.begin(), memory_.end());
}
void Sle4428Card::SetMemory(uint32_t address, ByteView data) {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < data.size() && address + i < kSize; ++i) memory_[address + i] = data[i];
}
bool Sle4428Card::IsProtected(uint32_t address) const {
    std::lock_guard<std::mutex> guard(lock_);
    return address < kSize && protected_[address];
}
void Sle4428Card::Protect(uint32_t address) {
    std::lock_guard<std::mutex> guard(lock_);
    if (address < kSize) protected_[address] = true;
}
Bytes Sle4428Card::Psc() const {
    std::lock_guard<std::mutex> guard(lock_);
    return Bytes(psc_.begin(), psc_.end());
}
void Sle4428Card::SetPsc(ByteView psc2) {
    std::lock_guard<std::mutex> guard(lock_);
    if (psc2.size() == psc_.size()) std::copy(psc2.begin(), psc2.end(), psc_.begin());
}
uint8_t Sle4428Card::ErrorCounter() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counter_;
}
void Sle4428Card::SetErrorCounter(uint8_t attempts) {
    std::lock_guard<std::mutex> guard(lock_);
    counter_ = std::min(attempts, kAttempts);
}
bool Sle4428Card::IsUnlocked() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unlocked_;
}

}  // namespace zt::sim
