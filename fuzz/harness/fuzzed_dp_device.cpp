/*
 * Answers each complete request from a DP reader with one reply picked by the fuzz input, and
 * queues the reply until the reader collects it. Receive feeds the written bytes to a serial or
 * USB request parser, builds a reply for every request the parser yields and appends it to
 * output_, which TakeOutput drains from the front. The input is borrowed, so it must outlive the
 * device or be detached first; after that, incoming bytes are ignored.
 */
#include "fuzzed_dp_device.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

namespace zt::fuzz {
namespace {

namespace dpframe = sim::dpframe;

// The tunnel request: address byte, four zero bytes, then the chip frame
// 00 00 FF LEN LCS D4 code ...
constexpr uint8_t kTunnel = 0xF0;
// The chip frame starts at offset 5, so 00 00 FF takes 5 to 7, LEN 8, LCS 9 and D4 10, which puts
// the command code at 11.
constexpr std::size_t kChipCommandAt = 11;
constexpr std::array<uint8_t, 6> kAcknowledgement{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr uint8_t kChipToHost = 0xD5;
// LEN is one byte and counts the frame identifier and the response code.
constexpr std::size_t kLargestChipAnswer = 0xFF - 2;
constexpr std::size_t kLargestData = 0xFFFF;

// The byte that brings a sum to zero modulo 256: 0x05 gives 0xFB, and a sum of 0 wraps back to
// 0x00.
uint8_t negated(uint32_t sum) { return static_cast<uint8_t>(0x100 - (sum & 0xFF)); }

// The acknowledgement and the answer frame; LEN is the body's length unless
// `forgedLen` gives another, with LCS and DCS made to hold either way.
Bytes chipAnswer(uint8_t responseCode, ByteView answer, std::optional<uint8_t> forgedLen) {
    Bytes body{kChipToHost, responseCode};
    body.insert(body.end(), answer.begin(), answer.end());
    Bytes frame(kAcknowledgement.begin(), kAcknowledgement.end());
    // Unforged, the cast loses nothing because the caller caps the answer at 253 bytes, so the
    // body is at most 255. A forged value leaves the body as it is, and LCS is computed from the
    // forged LEN.
    const auto len = forgedLen ? *forgedLen : static_cast<uint8_t>(body.size());
    frame.insert(frame.end(), {0x00, 0x00, 0xFF, len, negated(len)});
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(negated(std::accumulate(body.begin(), body.end(), 0u)));
    frame.push_back(0x00);
    return frame;
}

// The position wraps to the buffer, so 300 in a 40-byte frame hits byte 20. A zero mask would
// change nothing and becomes 0x01. An empty buffer reads nothing from the input.
void flip(FuzzInput& input, Bytes& bytes) {
    if (bytes.empty()) return;
    const std::size_t at = input.U16() % bytes.size();
    const uint8_t mask = input.Byte();
    bytes[at] ^= mask == 0 ? 0x01 : mask;
}

}  // namespace

FuzzedDpDevice::FuzzedDpDevice(FuzzInput& input, bool usb) : input_(&input), usb_(usb) {
    if (usb)
        requests_ = std::make_unique<dpframe::PacketReader>();
    else
        requests_ = std::make_unique<dpframe::StreamReader>();
}

void FuzzedDpDevice::Receive(ByteView bytes) {
    if (input_ == nullptr) return;
    requests_->Feed(bytes);
    // One write may complete no request or several; each takes its own answer step, and the
    // replies queue in request order.
    while (std::optional<dpframe::Request> request = requests_->Next()) {
        const Bytes reply = answer(*request);
        output_.insert(output_.end(), reply.begin(), reply.end());
    }
}

Bytes FuzzedDpDevice::TakeOutput(std::size_t max) {
    const std::size_t n = std::min(max, output_.size());
    Bytes taken(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n));
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n));
    return taken;
}

// Clears the half-read request, the uncollected output and the armed I/O error together, so
// nothing of an abandoned exchange reaches the next one.
void FuzzedDpDevice::DiscardPending() {
    requests_->DropPartial();
    output_.clear();
    ClearIoError();
}

Bytes FuzzedDpDevice::answer(const dpframe::Request& request) {
    FuzzInput& input = *input_;
    const auto kind = static_cast<DpAnswerKind>(input.Byte() % kDpAnswerKinds);
    switch (kind) {
        case DpAnswerKind::Silent:
            return {};
        case DpAnswerKind::Raw:
            return input.Take(input.U16());
        case DpAnswerKind::IoError:
            FailNextRead();
            return {};
        default:
            break;
    }
    const uint8_t status = kind == DpAnswerKind::Status ? input.Byte() : 0;
    Bytes data = input.Take(std::min<std::size_t>(input.U16(), kLargestData));
    if (kind == DpAnswerKind::Chip || kind == DpAnswerKind::ChipFlipped || kind == DpAnswerKind::ChipForged) {
        const bool tunnel = request.code == kTunnel && request.request.size() > kChipCommandAt;
        if (data.size() > kLargestChipAnswer) data.resize(kLargestChipAnswer);
        const bool forged = kind == DpAnswerKind::ChipForged;
        // A response code is the command code plus one, so 0x4A is answered with 0x4B. A request
        // that is no tunnel, or too short to hold a code, gets 0x01.
        const auto answered = static_cast<uint8_t>((tunnel ? request.request[kChipCommandAt] : 0) + 1);
        const uint8_t responseCode = forged ? input.Byte() : answered;
        const std::optional<uint8_t> len = forged ? std::optional<uint8_t>(input.Byte()) : std::nullopt;
        data = chipAnswer(responseCode, data, len);
        // The flip comes before the outer frame is built, so the outer check bytes cover the
        // changed byte and only the inner frame is damaged.
        if (kind == DpAnswerKind::ChipFlipped) flip(input, data);
    }
    Bytes frame = dpframe::Answer(status, data);
    // A kept count beyond the frame's size leaves it whole. Cuts and flips are made before the
    // split into USB packets, so they hit the frame and not the packet layer.
    if (kind == DpAnswerKind::Cut) frame.resize(std::min<std::size_t>(frame.size(), input.U16()));
    if (kind == DpAnswerKind::Flipped) flip(input, frame);
    return usb_ ? dpframe::Packets(frame) : frame;
}

}  // namespace zt::fuzz
