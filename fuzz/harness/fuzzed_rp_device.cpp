/*
 * Splits the host's bytes into request frames and builds the reply to each from the fuzz input.
 * Receive queues the replies and TakeOutput drains the queue from the front, so they leave in
 * request order. The last challenge answered stays in challenge_ and seals later envelope answers,
 * which ties one reply to those before it.
 */
#include "fuzzed_rp_device.h"

#include <algorithm>

#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "protocol/rp_channel.h"

namespace zt::fuzz {
namespace {

namespace rpframe = sim::rpframe;
namespace rp = reader::command::rp;

constexpr std::size_t kBlock = 8;
// An answer payload carries its status and sequence byte beside the data.
constexpr std::size_t kLargestData = 0xFFFF - rpframe::kPayloadHead;

}  // namespace

// Bytes of an unfinished frame wait in the splitter for a later call; after Detach nothing is fed
// or answered.
void FuzzedRpDevice::Receive(ByteView bytes) {
    if (input_ == nullptr) return;
    splitter_.Feed(bytes);
    while (std::optional<Bytes> payload = splitter_.Next()) {
        const Bytes reply = answer(rpframe::ParsePayload(*payload));
        output_.insert(output_.end(), reply.begin(), reply.end());
    }
}

Bytes FuzzedRpDevice::TakeOutput(std::size_t max) {
    const std::size_t n = std::min(max, output_.size());
    Bytes taken(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n));
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n));
    return taken;
}

// challenge_ is kept, so an envelope answered after this is still sealed with the earlier
// challenge.
void FuzzedRpDevice::DiscardPending() {
    splitter_.Clear();
    output_.clear();
    ClearIoError();
}

Bytes FuzzedRpDevice::data(uint32_t code, bool seal) {
    Bytes bytes = input_->Take(std::min<std::size_t>(input_->U16(), kLargestData));
    // Stored before answer() cuts or flips the frame, so the host may then hold another challenge
    // than the one used for sealing.
    if (code == rp::kGetRandom) challenge_ = bytes;
    if (code != rp::kEnvelope || bytes.empty() || !seal) return bytes;
    // Rounds up to whole blocks: 5 bytes become 8, 8 stay 8, 9 become 16.
    bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, 0);
    Bytes sealed;
    // A challenge the host would refuse leaves the plaintext unsealed.
    if (reader::protocol::ChannelEncrypt(challenge_, bytes, sealed) != ResultOk) return bytes;
    return sealed.size() <= kLargestData ? sealed : bytes;
}

Bytes FuzzedRpDevice::answer(const rpframe::Request& request) {
    const auto kind = static_cast<AnswerKind>(input_->Byte() % kAnswerKinds);
    switch (kind) {
        case AnswerKind::Silent:
            return {};
        case AnswerKind::Raw:
            return input_->Take(input_->U16());
        case AnswerKind::IoError:
            FailNextRead();
            return {};
        case AnswerKind::Unsealed:
            return rpframe::Wrap(rpframe::AnswerPayload(0, request.sequence, data(request.code, false)));
        default:
            break;
    }
    // Drawn in a statement of its own: C++ leaves the order of argument evaluation open, and the
    // input has the status before the data.
    const uint16_t status = kind == AnswerKind::Status ? input_->U16() : 0;
    Bytes frame = rpframe::Wrap(rpframe::AnswerPayload(status, request.sequence, data(request.code)));
    if (kind == AnswerKind::Cut) {
        // The minimum keeps resize from lengthening the frame when the drawn count lies past its
        // end.
        frame.resize(std::min<std::size_t>(frame.size(), input_->U16()));
    } else if (kind == AnswerKind::Flipped) {
        const std::size_t at = input_->U16() % frame.size();
        // A zero mask would leave the byte as it was, so 0x01 takes its place.
        const uint8_t mask = input_->Byte();
        frame[at] ^= mask == 0 ? 0x01 : mask;
    }
    return frame;
}

// Writes two Frame steps. The second holds plaintext, since data() pads and seals it on replay
// with the eight challenge bytes of the first.
AnswerWriter& AnswerWriter::Envelope(ByteView data, uint16_t status) {
    Frame(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    Bytes plain;
    appendBe16(plain, static_cast<uint16_t>(rpframe::kPayloadHead + data.size()));
    Bytes inner = rpframe::AnswerPayload(status, 0, data);
    plain.insert(plain.end(), inner.begin(), inner.end());
    return Frame(plain);
}

}  // namespace zt::fuzz
