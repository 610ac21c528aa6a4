// The device side of the RP frame: splitting the host's byte stream into
// request frames and building answer frames.
//   request: 02 | L (BE16) | code (BE16) | sequence | request bytes | check | 03
//   answer:  02 | N (BE16) | status (BE16) | sequence | data | check | 03
// The check byte is the exclusive OR of the L (or N) payload bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace zt::sim::rpframe {

inline constexpr uint8_t kStart = 0x02;
inline constexpr uint8_t kEnd = 0x03;
// Code (2) and sequence (1): the smallest payload.
inline constexpr std::size_t kPayloadHead = 3;

struct Request {
    uint32_t code = 0;
    uint8_t sequence = 0;
    Bytes request;
};

// Payload of an answer: status word, sequence byte, data.
Bytes AnswerPayload(uint16_t status, uint8_t sequence, ByteView data);
// A whole frame around a payload.
Bytes Wrap(ByteView payload);
// Code, sequence, request bytes of a payload of at least three bytes.
Request ParsePayload(ByteView payload);

// Collects stream bytes into frames. Bytes before a start byte are skipped;
// a frame with a payload shorter than three bytes, a wrong end byte or a
// wrong check byte is dropped (and counted), as a device drops line noise.
class FrameSplitter {
public:
    void Feed(ByteView bytes);
    // The payload of the next complete, valid frame.
    std::optional<Bytes> Next();
    void Clear();
    int Dropped() const { return dropped_; }

private:
    Bytes buffer_;
    int dropped_ = 0;
};

}  // namespace zt::sim::rpframe
