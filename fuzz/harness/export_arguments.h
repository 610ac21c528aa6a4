// Arguments of the export operations, taken from the fuzz input: numbers of
// every width, lengths at and past their limits, caller texts of any bytes
// and length in heap buffers of exactly their size (so that a read past the
// zero byte is seen), input blocks of exactly the size the call states.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "bounded.h"
#include "fuzzed_session.h"

namespace zt::fuzz::args {

inline uint8_t U8(Session& s) { return s.input.Byte(); }
inline uint16_t U16(Session& s) { return s.input.U16(); }
inline uint32_t U32(Session& s) { return s.input.U32(); }
inline int16_t I16(Session& s) { return static_cast<int16_t>(s.input.U16()); }
inline int32_t I32(Session& s) { return static_cast<int32_t>(s.input.U32()); }

// A length of the handle API: short ones mostly, or one just around 0xFFFF,
// the limit of the memory cards' addresses and lengths.
inline uint32_t Length(Session& s) {
    const uint16_t v = s.input.U16();
    if ((v & 0x8000) != 0) return 0xFFF8u + (v & 0xF);
    return v & 0x7FF;
}

// A signed 16-bit length of the legacy API: short ones, negative ones, those
// around 16383 (twice of which still fits) and the largest.
inline int16_t LegacyLength(Session& s) {
    const uint16_t v = s.input.U16();
    switch (v >> 14) {
        case 0: return static_cast<int16_t>(v & 0x7FF);
        case 1: return static_cast<int16_t>(-1 - (v & 0xF));
        case 2: return static_cast<int16_t>(16380 + (v & 0x7));
        default: return static_cast<int16_t>(32767 - (v & 0xF));
    }
}

inline std::size_t Room(int64_t length, std::size_t times = 1) {
    return length < 0 ? 0 : static_cast<std::size_t>(length) * times;
}

// Bytes of the input in a heap block of exactly `size` bytes (zeros once the
// input is used up).
class Block {
public:
    explicit Block(Session& s, std::size_t size) : data_(size) {
        const Bytes taken = s.input.Take(size);
        if (!taken.empty()) std::memcpy(data_.get(), taken.data(), taken.size());
        std::memset(data_.get() + taken.size(), 0, size - taken.size());
    }
    const uint8_t* get() { return data_.get(); }
    std::size_t size() const { return data_.size(); }

private:
    Bounded<> data_;
};

// A caller's text: a length byte, then that many bytes of any value, in a
// heap block of exactly the text and its zero byte (at least `room` bytes,
// for callers whose length argument covers that many characters). With
// `nullable`, the length byte 0xFF stands for a null pointer.
class Text {
public:
    Text(Session& s, bool nullable = false, std::size_t room = 0) {
        const uint8_t length = s.input.Byte();
        if (nullable && length == 0xFF) return;
        const Bytes taken = s.input.Take(length);
        text_.assign(taken.begin(), taken.end());
        data_ = std::make_unique<char[]>(std::max(text_.size() + 1, room));
        std::memcpy(data_.get(), text_.c_str(), text_.size() + 1);
    }
    const char* get() const { return data_.get(); }
    // The characters before the first zero byte.
    std::size_t length() const { return data_ ? std::strlen(data_.get()) : 0; }

private:
    std::string text_;
    std::unique_ptr<char[]> data_;
};

}  // namespace zt::fuzz::args
