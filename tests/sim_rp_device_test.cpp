// The RP reader model checked byte by byte: every frame here is written out
// by hand, so the model is checked independently of the library's protocol.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "build_config.h"
#include "common/bytes.h"
#include "crypto/des_crypt.h"
#include "rp_device.h"

namespace zt::sim {
namespace {

// 02 | L | payload | xor | 03, written out without the model's helpers.
Bytes frameOf(const Bytes& payload) {
    Bytes frame{0x02, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    uint8_t check = 0;
    for (uint8_t b : payload) {
        frame.push_back(b);
        check ^= b;
    }
    frame.push_back(check);
    frame.push_back(0x03);
    return frame;
}

Bytes request(uint16_t code, uint8_t sequence, const Bytes& data = {}) {
    Bytes payload{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), sequence};
    payload.insert(payload.end(), data.begin(), data.end());
    return frameOf(payload);
}

struct Answer {
    uint16_t status = 0;
    uint8_t sequence = 0;
    Bytes data;
};

// Checks the frame around an answer and splits it.
Answer parseAnswer(const Bytes& frame) {
    Answer answer;
    EXPECT_GE(frame.size(), 8u);
    if (frame.size() < 8) return answer;
    EXPECT_EQ(frame[0], 0x02);
    const std::size_t n = (frame[1] << 8) | frame[2];
    EXPECT_EQ(frame.size(), n + 5);
    if (frame.size() != n + 5) return answer;
    uint8_t check = 0;
    for (std::size_t i = 3; i < 3 + n; ++i) check ^= frame[i];
    EXPECT_EQ(frame[3 + n], check);
    EXPECT_EQ(frame[4 + n], 0x03);
    answer.status = static_cast<uint16_t>((frame[3] << 8) | frame[4]);
    answer.sequence = frame[5];
    answer.data.assign(frame.begin() + 6, frame.begin() + 3 + static_cast<std::ptrdiff_t>(n));
    return answer;
}

class SimRpDeviceTest : public ::testing::Test {
protected:
    Answer send(uint16_t code, const Bytes& data = {}, uint8_t sequence = 0x21) {
        return parseAnswer(device.Handle(request(code, sequence, data)));
    }
    RpDevice device;
};

TEST_F(SimRpDeviceTest, AnswersVersionWithTheEchoedSequence) {
    device.SetVersion("AB");
    // Answer 02 00 05 00 00 5A 41 42 59 03 to 02 00 03 00 01 5A 5B 03.
    const Bytes answer = device.Handle(Bytes{0x02, 0x00, 0x03, 0x00, 0x01, 0x5A, 0x5B, 0x03});
    EXPECT_EQ(answer, (Bytes{0x02, 0x00, 0x05, 0x00, 0x00, 0x5A, 0x41, 0x42, 0x59, 0x03}));
}

}  // namespace
}  // namespace zt::sim
