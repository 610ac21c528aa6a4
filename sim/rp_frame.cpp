/*
 * Both directions of the framing: AnswerPayload and Wrap build an answer, while FrameSplitter
 * buffers stream bytes until Next can cut out a valid payload for ParsePayload. Feed may deliver a
 * frame in pieces or several at once, so Next is called until it returns empty.
 */
#include "rp_frame.h"

#include <algorithm>

namespace zt::sim::rpframe {
namespace {

// Start, two length bytes, check, end.
constexpr std::size_t kFrameExtra = 5;

}  // namespace

Bytes AnswerPayload(uint16_t status, uint8_t sequence, ByteView data) {
    Bytes payload;
    payload.reserve(kPayloadHead + data.size());
    appendBe16(payload, status);
    payload.push_back(sequence);
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

Bytes Wrap(ByteView payload) {
    Bytes frame;
    frame.reserve(payload.size() + kFrameExtra);
    frame.push_back(kStart);
    // The length field holds 16 bits and counts the payload alone, so a payload may have at most
    // 65535 bytes. Two data bytes make a payload of 5 and a frame of 10.
    appendBe16(frame, static_cast<uint16_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(xorOf(payload));
    frame.push_back(kEnd);
    return frame;
}

Request ParsePayload(ByteView payload) {
    Request parsed;
    parsed.code = readBe16(payload, 0);
    parsed.sequence = payload[2];
    parsed.request.assign(payload.begin() + kPayloadHead, payload.end());
    return parsed;
}

void FrameSplitter::Feed(ByteView bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

void FrameSplitter::Clear() { buffer_.clear(); }

std::optional<Bytes> FrameSplitter::Next() {
    for (;;) {
        auto start = std::find(buffer_.begin(), buffer_.end(), kStart);
        // With no start byte in the buffer, this empties it.
        buffer_.erase(buffer_.begin(), start);
        if (buffer_.size() < 3) return std::nullopt;
        const std::size_t length = readBe16(buffer_, 1);
        const std::size_t total = length + kFrameExtra;
        if (buffer_.size() < total) return std::nullopt;
        ByteView payload(buffer_.data() + 3, length);
        const bool valid = length >= kPayloadHead && buffer_[total - 1] == kEnd && buffer_[total - 2] == xorOf(payload);
        if (!valid) {
            // Resynchronise on the next start byte after this one.
            ++dropped_;
            // Only one byte goes, because a real frame may begin inside the rejected span.
            buffer_.erase(buffer_.begin());
            continue;
        }
        Bytes out(payload.begin(), payload.end());
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        return out;
    }
}

}  // namespace zt::sim::rpframe
