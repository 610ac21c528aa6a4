// The device side of the DP frame:
//   request: AA | code | n (BE16) | request bytes | check
//   answer:  55 | status | m (BE16) | data | check
// The check byte makes the exclusive OR of the whole frame zero. On a serial
// line frames are a plain byte stream; over USB every frame travels in
// 254-byte packets, each after the first starting with the continuation
// byte 0xBB, the last one zero-filled.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace zt::sim::dpframe {

inline constexpr uint8_t kRequestStart = 0xAA;
inline constexpr uint8_t kAnswerStart = 0x55;
inline constexpr uint8_t kContinuation = 0xBB;
inline constexpr std::size_t kPacketSize = 254;

struct Request {
    uint8_t code = 0;
    Bytes request;
};

Bytes Answer(uint8_t status, ByteView data);
// The packets that carry `frame`, back to back.
Bytes Packets(ByteView frame);

// Collects request frames from the host's bytes. A frame whose check byte
// is wrong is dropped (and counted), as a device drops line noise.
class RequestReader {
public:
    virtual ~RequestReader() = default;
    void Feed(ByteView bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
    virtual std::optional<Request> Next() = 0;
    virtual void Clear() { buffer_.clear(); }
    // Drops a frame begun but not complete, counting it.
    void DropPartial() {
        if (!buffer_.empty()) ++dropped_;
        Clear();
    }
    int Dropped() const { return dropped_; }

protected:
    // The request of a whole frame; counts it as dropped when its check fails.
    std::optional<Request> Take(ByteView frame);

    Bytes buffer_;
    int dropped_ = 0;
};

// Serial line: bytes before a start byte are skipped; after a bad frame the
// search starts again one byte later.
class StreamReader : public RequestReader {
public:
    std::optional<Request> Next() override;
};

// USB: a frame starts with a packet whose first byte is 0xAA and goes on
// with continuation packets. Bytes between packets that start neither (the
// padding of reports shorter than a packet) are skipped; a new first packet
// in place of a continuation drops the frame begun.
class PacketReader : public RequestReader {
public:
    std::optional<Request> Next() override;
    void Clear() override;

private:
    Bytes frame_;
    std::size_t total_ = 0;  // length of the frame being collected, 0 when none
};

}  // namespace zt::sim::dpframe
