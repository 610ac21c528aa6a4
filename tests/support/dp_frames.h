// DP frames and chip frames built the long way, for tests that check a DP
// device or the DP protocol byte by byte.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "common/bytes.h"

namespace zt::test {

inline constexpr std::size_t kDpPacket = 254;

inline Bytes withXorCheck(Bytes frame) {
    uint8_t check = 0;
    for (uint8_t b : frame) check ^= b;
    frame.push_back(check);
    return frame;
}

// AA, code, length, request, check byte.
inline Bytes dpRequest(uint8_t code, const Bytes& request) {
    Bytes frame{0xAA, code, static_cast<uint8_t>(request.size() >> 8), static_cast<uint8_t>(request.size())};
    frame.insert(frame.end(), request.begin(), request.end());
    return withXorCheck(frame);
}

// 55, status, length, data, check byte.
inline Bytes dpAnswer(uint8_t status, const Bytes& data) {
    Bytes frame{0x55, status, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    return withXorCheck(frame);
}

// A frame in USB packets: its first 254 bytes, then `marker` and the next
// 253 as often as needed, the last packet filled with `fill`.
inline Bytes dpPackets(const Bytes& frame, uint8_t marker = 0xBB, uint8_t fill = 0x00) {
    Bytes out;
    std::size_t at = 0;
    do {
        const std::size_t start = out.size();
        if (at > 0) out.push_back(marker);
        while (out.size() - start < kDpPacket && at < frame.size()) out.push_back(frame[at++]);
        out.resize(start + kDpPacket, fill);
    } while (at < frame.size());
    return out;
}

struct DpAnswer {
    uint8_t status = 0xFF;
    Bytes data;
};

// Checks the frame around an answer and splits it; `packets`: the answer
// came in USB packets (the continuation markers are dropped).
inline DpAnswer parseDpAnswer(const Bytes& bytes, bool packets = false) {
    Bytes frame = bytes;
    if (packets && bytes.size() >= 4) {
        EXPECT_EQ(bytes.size() % kDpPacket, 0u);
        const std::size_t total = (std::size_t{bytes[2]} << 8 | bytes[3]) + 5;
        frame.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kDpPacket)));
        for (std::size_t at = kDpPacket; at < bytes.size(); at += kDpPacket) {
            EXPECT_EQ(bytes[at], 0xBB);
            frame.insert(frame.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 1),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + kDpPacket));
        }
        if (frame.size() >= total) frame.resize(total);
    }
    DpAnswer answer;
    EXPECT_GE(frame.size(), 5u);
    if (frame.size() < 5) return answer;
    EXPECT_EQ(frame[0], 0x55);
    const std::size_t m = std::size_t{frame[2]} << 8 | frame[3];
    EXPECT_EQ(frame.size(), m + 5);
    if (frame.size() != m + 5) return answer;
    uint8_t check = 0;
    for (uint8_t b : frame) check ^= b;
    EXPECT_EQ(check, 0);
    answer.status = frame[1];
    answer.data.assign(frame.begin() + 4, frame.end() - 1);
    return answer;
}

// 00 00 FF, LEN, LCS, D4, the command bytes, DCS.
inline Bytes chipFrame(const Bytes& command) {
    const auto len = static_cast<uint8_t>(command.size() + 1);
    Bytes frame{0x00, 0x00, 0xFF, len, static_cast<uint8_t>(0x100 - len), 0xD4};
    uint8_t sum = 0xD4;
    for (uint8_t b : command) {
        frame.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    frame.push_back(static_cast<uint8_t>(0x100 - sum));
    return frame;
}

}  // namespace zt::test
