#include "protocol/dp_tunnel.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "command/command.h"
#include "command/dp_codes.h"
#include "common/result_codes.h"

namespace zt::reader::protocol {
namespace {

namespace dp = command::dp;

using Frame = std::span<const uint8_t>;

constexpr uint8_t kHostToChip = 0xD4;
constexpr uint8_t kChipToHost = 0xD5;

constexpr std::array<uint8_t, 3> kStartCode{0x00, 0x00, 0xFF};
constexpr std::array<uint8_t, 6> kAcknowledgement{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr std::array<uint8_t, 6> kNegativeAcknowledgement{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
constexpr std::array<uint8_t, 8> kErrorFrame{0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00};

// The answer frame behind the acknowledgement.
constexpr std::size_t kStartCodeAt = 6;
constexpr std::size_t kLenAt = 9;
constexpr std::size_t kLcsAt = 10;
constexpr std::size_t kFrameIdAt = 11;
constexpr std::size_t kResponseCodeAt = 12;
constexpr std::size_t kAnswerBytesAt = 13;

uint8_t sumOf(ByteView bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

// The byte that brings a sum to zero, modulo 256.
uint8_t checkFor(uint8_t sum) { return static_cast<uint8_t>(0x100 - sum); }

bool startsWith(ByteView answer, Frame frame) {
    return answer.size() >= frame.size() && std::equal(frame.begin(), frame.end(), answer.begin());
}

bool isExactly(ByteView answer, Frame frame) { return answer.size() == frame.size() && startsWith(answer, frame); }

// Start code, LEN, LCS, the frame identifier, the command bytes and DCS.
Bytes chipFrame(ByteView commandBytes) {
    const auto len = static_cast<uint8_t>(commandBytes.size() + 1);
    Bytes frame(kChipFrameHeadSize + commandBytes.size() + 1);
    auto at = std::copy(kStartCode.begin(), kStartCode.end(), frame.begin());
    *at++ = len;
    *at++ = checkFor(len);
    *at++ = kHostToChip;
    at = std::copy(commandBytes.begin(), commandBytes.end(), at);
    *at = checkFor(static_cast<uint8_t>(kHostToChip + sumOf(commandBytes)));
    return frame;
}

// The front-end's answers told apart in the order in which the short and
// the fixed frames exclude each other; ResultOk for a well-formed answer
// frame to `commandCode`.
int32_t checkAnswer(ByteView answer, uint8_t commandCode) {
    const std::size_t n = answer.size();
    if (n <= kAcknowledgement.size())
        return isExactly(answer, kNegativeAcknowledgement) ? dp::kErrChipNotAcknowledged : dp::kErrChipMalformed;
    if (n <= kErrorFrame.size()) return isExactly(answer, kErrorFrame) ? dp::kErrChipErrorFrame : dp::kErrChipMalformed;
    if (startsWith(answer, kErrorFrame)) return dp::kErrChipErrorFrame;
    // A negative acknowledgement is one of the answers that are not the acknowledgement.
    if (!startsWith(answer, kAcknowledgement)) return dp::kErrChipNotAcknowledged;
    if (n <= kAnswerBytesAt) return dp::kErrChipMalformed;
    if (!startsWith(answer.subspan(kStartCodeAt), kStartCode) || answer[kFrameIdAt] != kChipToHost)
        return dp::kErrChipMalformed;
    if (static_cast<uint8_t>(answer[kLenAt] + answer[kLcsAt]) != 0) return dp::kErrChipNotAcknowledged;
    if (sumOf(answer.subspan(kFrameIdAt)) != 0) return dp::kErrChipNotAcknowledged;
    if (answer[kResponseCodeAt] != static_cast<uint8_t>(commandCode + 1)) return dp::kErrChipNotAcknowledged;
    // LEN covers the frame identifier and the response code at least, and
    // its data check byte must have arrived.
    const std::size_t len = answer[kLenAt];
    if (len < 2 || kFrameIdAt + len >= n) return dp::kErrChipMalformed;
    return ResultOk;
}

}  // namespace

int32_t ChipExchange(const CommandSender& send, ByteView commandBytes, Bytes& answer) {
    if (commandBytes.empty() || commandBytes.size() > kMaxChipCommandBytes) return ErrDataLength;
    Bytes request = dp::unitRequest(dp::kReaderUnit, chipFrame(commandBytes));
    auto command = std::make_unique<command::Command>(dp::kTunnel, std::move(request));
    const int32_t result = send(*command);
    if (result < 0) return result;
    const ByteView received = command->response;
    const int32_t checked = checkAnswer(received, commandBytes[0]);
    if (checked < 0) return checked;
    const std::size_t answerBytes = received[kLenAt] - 2u;
    const auto first = received.begin() + kAnswerBytesAt;
    answer.assign(first, first + static_cast<std::ptrdiff_t>(answerBytes));
    return result;
}

int32_t ChipDataExchange(const CommandSender& send, uint8_t cardCommand, ByteView data, Bytes& answer) {
    Bytes commandBytes{kFrontEndDataExchange, kFrontEndTarget, cardCommand};
    commandBytes.insert(commandBytes.end(), data.begin(), data.end());
    return ChipExchange(send, commandBytes, answer);
}

}  // namespace zt::reader::protocol
