// Output buffers of exactly the size the header documents, each on the heap
// of its own so that AddressSanitizer reports the first byte written past it,
// and the checks every export's output must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "called_exports.h"

namespace zt::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* why) {
    std::fprintf(stderr, "\n*** %s: %s\n", what, why);
    std::abort();
}

inline void Expect(bool holds, const char* what, const char* why) {
    if (!holds) Fail(what, why);
}

// ZT_FUZZ_TRACE=1 prints each checked export's result while a seed is written
// or a finding is looked at; the name counts as called (called_exports.h).
inline void Trace(const char* what, int64_t result) {
    NoteCalled(what);
    static const bool on = std::getenv("ZT_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s -> %lld\n", what, static_cast<long long>(result));
}

inline constexpr uint8_t kUntouched = 0xA5;

template <class T = uint8_t>
class Bounded {
public:
    // A size of 0 still gets a buffer (of one element), so that a null
    // pointer never stands for "no room".
    explicit Bounded(std::size_t size) : size_(size), data_(new T[size == 0 ? 1 : size]) {
        std::memset(static_cast<void*>(data_.get()), kUntouched, (size == 0 ? 1 : size) * sizeof(T));
    }

    T* get() { return data_.get(); }
    std::size_t size() const { return size_; }

    bool Untouched() const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data_.get());
        for (std::size_t i = 0; i < size_ * sizeof(T); ++i)
            if (bytes[i] != kUntouched) return false;
        return true;
    }

    void CheckFailureUntouched(int64_t result, const char* what) const {
        Trace(what, result);
        if (result < 0) Expect(Untouched(), what, "a failure wrote into the output");
    }
    // A count the export answered fits; a failure wrote nothing.
    void CheckCount(int64_t result, const char* what) const {
        CheckFailureUntouched(result, what);
        if (result >= 0)
            Expect(static_cast<uint64_t>(result) <= size_, what, "the answered count does not fit the output");
    }
    // Success left a zero-terminated text inside the buffer: the zero byte
    // at the length the export answered (when `answersLength`; device texts
    // may hold zero bytes of their own), or anywhere; a failure wrote nothing.
    void CheckText(int64_t result, const char* what, bool answersLength = true) const
        requires(sizeof(T) == 1) {
        CheckFailureUntouched(result, what);
        if (result >= 0) CheckTerminated(result, what, answersLength);
    }
    void CheckTerminated(int64_t result, const char* what, bool answersLength) const
        requires(sizeof(T) == 1) {
        if (answersLength) {
            Expect(result >= 0 && static_cast<uint64_t>(result) < size_, what, "the answered length does not fit the output");
            Expect(data_[result] == 0, what, "no zero byte at the answered length");
        } else {
            Expect(std::memchr(data_.get(), 0, size_) != nullptr, what, "the text has no zero byte inside the output");
        }
    }

private:
    std::size_t size_;
    std::unique_ptr<T[]> data_;
};

}  // namespace zt::fuzz
