/*
 * Builds answer frames and recovers request frames from bytes that may arrive in arbitrary pieces.
 * Feed only stores bytes; Next cuts at most one request out of them per call and keeps an
 * unfinished remainder for later calls. Both readers work out a frame's length from its header and
 * leave the check byte to Take. Packets works on a finished frame, so the check byte covers
 * neither continuation bytes nor padding.
 */
#include "dp_frame.h"

#include <algorithm>

namespace zt::sim::dpframe {
namespace {

constexpr std::size_t kHeader = 4;  // start, code or status, two length bytes
constexpr std::size_t kFrameExtra = 5;

// `head` must hold at least the four header bytes. AA B9 00 03 gives 3 + 5 = 8 bytes for the whole
// frame.
std::size_t totalOf(ByteView head) { return readBe16(head, 2) + kFrameExtra; }

}  // namespace

Bytes Answer(uint8_t status, ByteView data) {
    Bytes frame{kAnswerStart, status};
    appendBe16(frame, static_cast<uint16_t>(data.size()));
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(xorOf(frame));
    return frame;
}

Bytes Packets(ByteView frame) {
    Bytes out;
    std::size_t at = 0;
    do {
        const std::size_t packetStart = out.size();
        if (at > 0) out.push_back(kContinuation);
        // The first packet carries up to 254 frame bytes, later ones up to 253 after the
        // continuation byte: a 300-byte frame goes out as 254 + 46, and the second packet ends in
        // 207 zeros.
        const std::size_t take = std::min(kPacketSize - (out.size() - packetStart), frame.size() - at);
        out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                   frame.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        out.resize(packetStart + kPacketSize, 0x00);
    } while (at < frame.size());
    return out;
}

std::optional<Request> RequestReader::Take(ByteView frame) {
    if (xorOf(frame) != 0) {
        ++dropped_;
        return std::nullopt;
    }
    return Request{frame[1], Bytes(frame.begin() + kHeader, frame.end() - 1)};
}

std::optional<Request> StreamReader::Next() {
    for (;;) {
        buffer_.erase(buffer_.begin(), std::find(buffer_.begin(), buffer_.end(), kRequestStart));
        if (buffer_.size() < kHeader) return std::nullopt;
        const std::size_t total = totalOf(buffer_);
        if (buffer_.size() < total) return std::nullopt;
        std::optional<Request> request = Take(ByteView(buffer_.data(), total));
        // A bad frame's start byte may have been noise: look again just after it.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(request ? total : 1));
        if (request) return request;
    }
}

void PacketReader::Clear() {
    // Without resetting frame_ and total_ as well, a later continuation packet would be appended
    // to the abandoned frame.
    RequestReader::Clear();
    frame_.clear();
    total_ = 0;
}

std::optional<Request> PacketReader::Next() {
    for (;;) {
        auto start = std::find_if(buffer_.begin(), buffer_.end(),
                                  [](uint8_t b) { return b == kRequestStart || b == kContinuation; });
        buffer_.erase(buffer_.begin(), start);
        if (buffer_.size() < kPacketSize) return std::nullopt;
        const ByteView packet(buffer_.data(), kPacketSize);
        if (packet[0] == kRequestStart) {
            if (total_ != 0) ++dropped_;  // the host gave up on the frame begun
            total_ = totalOf(packet);
            frame_.assign(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(std::min(total_, kPacketSize)));
        } else if (total_ != 0) {
            const std::size_t take = std::min(kPacketSize - 1, total_ - frame_.size());
            frame_.insert(frame_.end(), packet.begin() + 1, packet.begin() + 1 + static_cast<std::ptrdiff_t>(take));
        }
        // A continuation packet with no frame begun is dropped with the packet.
        buffer_.erase(buffer_.begin(), buffer_.begin() + kPacketSize);
        if (total_ != 0 && frame_.size() == total_) {
            // Reset before the check, so that a frame Take rejects no longer counts as begun when
            // the loop reads the next packet.
            total_ = 0;
            if (auto request = Take(frame_)) return request;
        }
    }
}

}  // namespace zt::sim::dpframe
