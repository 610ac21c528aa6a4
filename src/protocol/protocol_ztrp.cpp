#include "protocol/protocol_ztrp.h"

#include <utility>

#include "command/command.h"
#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "protocol/exchange_io.h"
#include "protocol/rp_channel.h"
#include "protocol/rp_status.h"
#include "protocol/secret_commands.h"
#include "protocol/sequence_source.h"
#include "readerimpl/reader_base.h"

namespace zt::reader::protocol {
namespace {

namespace rp = command::rp;

constexpr uint8_t kFrameStart = 0x02;
constexpr uint8_t kFrameEnd = 0x03;
constexpr std::size_t kLengthFieldEnd = 3;     // start byte and the two length bytes
constexpr std::size_t kFrameTrailer = 2;       // check byte and end byte
constexpr std::size_t kPayloadPrefix = 3;      // code or status word, sequence byte
constexpr std::size_t kMaxPayload = 0xFFFF;    // what the 16-bit length field can announce
constexpr std::size_t kBlockSize = 8;

void appendPayload(Bytes& out, uint32_t code, uint8_t sequenceByte, ByteView request) {
    appendBe16(out, static_cast<uint16_t>(code));
    out.push_back(sequenceByte);
    out.insert(out.end(), request.begin(), request.end());
}

Bytes payloadOf(uint32_t code, uint8_t sequenceByte, ByteView request) {
    Bytes payload;
    payload.reserve(kPayloadPrefix + request.size());
    appendPayload(payload, code, sequenceByte, request);
    return payload;
}

// The whole request frame in one buffer: an exchange runs for every card
// command, and each allocation costs about as much as building the frame.
Bytes frameOf(uint32_t code, uint8_t sequenceByte, ByteView request) {
    // A two-byte request gives a payload of 5 and a frame of 10 bytes: 02, 00 05, code (2),
    // sequence, request (2), check, 03.
    const std::size_t payloadSize = kPayloadPrefix + request.size();
    Bytes frame;
    frame.reserve(kLengthFieldEnd + payloadSize + kFrameTrailer);
    frame.push_back(kFrameStart);
    appendBe16(frame, static_cast<uint16_t>(payloadSize));
    appendPayload(frame, code, sequenceByte, request);
    // The check byte covers the payload alone, not the start byte or the length. It is computed
    // before it is appended, so the subspan ends at the last request byte.
    frame.push_back(xorOf(ByteView(frame).subspan(kLengthFieldEnd)));
    frame.push_back(kFrameEnd);
    return frame;
}

// The payload of a frame ReadAnswerFrame accepted.
ByteView payloadIn(const Bytes& frame) {
    return ByteView(frame).subspan(kLengthFieldEnd, frame.size() - kLengthFieldEnd - kFrameTrailer);
}

// Past a frame passed over: what follows it up to the next start byte (the
// rest of its USB report) belongs to no frame. Reads `head.size()` bytes
// from there.
int32_t readFromFrameStart(readerimpl::ReaderBase& transport, const Budget& budget, Bytes& head) {
    Bytes byte(1);
    do {
        if (budget.Spent()) return ErrTimeout;
        byte.resize(1);
        const int32_t read = ReadExactly(transport, byte, budget.Left());
        if (read < 0) return read;
    } while (byte[0] != kFrameStart);
    Bytes rest(head.size() - 1);
    const int32_t read = ReadExactly(transport, rest, budget.Left());
    if (read < 0) return read;
    head.assign(1, kFrameStart);
    head.insert(head.end(), rest.begin(), rest.end());
    return ResultOk;
}

// The envelope carries the padded block after its own code and sequence byte.
bool fitsEnvelope(std::size_t innerSize) {
    // Rounds the two length bytes plus the payload up to whole blocks. An inner size of 65526
    // gives 65528, which fits with the prefix; 65527 rounds up to 65536 and is refused.
    const std::size_t block = (2 + innerSize + kBlockSize - 1) / kBlockSize * kBlockSize;
    return kPayloadPrefix + block <= kMaxPayload;
}

}  // namespace

ProtocolZTRP::ProtocolZTRP() : sequence(InitialSequence()) {}

int32_t ProtocolZTRP::MapStatus(uint32_t status) const { return MapRpStatus(status); }

int32_t ProtocolZTRP::Exchange(command::Command& command, readerimpl::ReaderBase& transport) {
    // Set here so that the mask, judged by the caller's command, spans both round trips of an
    // encrypted exchange.
    readerimpl::TraceMaskScope mask(transport, RpCommandCarriesSecret(command));
    if (encrypted != 0 || rp::alwaysEncrypted(command.code, command.request))
        return EncryptedExchange(command, transport);
    return PlainExchange(command, transport);
}

uint8_t ProtocolZTRP::SequenceByteFor(uint32_t code) const {
    // The envelope's outer frame carries 0, since the real sequence byte travels inside it. The
    // code is cut to 16 bits first because that is all the frame holds.
    return static_cast<uint16_t>(code) == rp::kEnvelope ? 0 : sequence;
}

int32_t ProtocolZTRP::PlainExchange(command::Command& command, readerimpl::ReaderBase& transport) {
    const uint8_t sentSequence = SequenceByteFor(command.code);
    if (kPayloadPrefix + command.request.size() > kMaxPayload) return ErrDataLength;
    const Bytes frame = frameOf(command.code, sentSequence, command.request);

    // The channel's own challenge is masked whatever the command it serves.
    ExchangeGuard guard(line_, transport, RpCommandCarriesSecret(command));
    // Whatever the exchange's end, the next request carries a byte no
    // answer still owed to this one can echo.
    if (sequenceCheck == 1) AdvanceSequence();
    const int32_t written = transport.Write(frame);
    if (written < 0) return written;
    transport.TraceFrame(readerimpl::TraceDirection::ToDevice, frame);

    Bytes answerFrame;
    const int32_t read = ReadAnswerTo(sentSequence, transport, answerFrame);
    if (read < 0) return read;
    guard.AnswerRead();
    const ByteView answer = payloadIn(answerFrame);
    return StoreAnswer(command, readBe16(answer, 0), Bytes(answer.begin() + kPayloadPrefix, answer.end()));
}

// 255 wraps to 1: 0 is the envelope's byte, which no other request may carry.
void ProtocolZTRP::AdvanceSequence() { sequence = sequence == 0xFF ? 1 : static_cast<uint8_t>(sequence + 1); }

// An answer whose echo is not the request's byte answers an earlier request
// that gave up on it: it is passed over, and the reading goes on within the
// same budget.
int32_t ProtocolZTRP::ReadAnswerTo(uint8_t sentSequence, readerimpl::ReaderBase& transport, Bytes& frame) {
    const Budget budget(transport.GetTimeout(), transport);
    for (bool passedOver = false;; passedOver = true) {
        if (passedOver && budget.Spent()) return ErrTimeout;
        const int32_t read = ReadAnswerFrame(transport, budget, passedOver, frame);
        if (read < 0) return read;
        if (sequenceCheck != 1 || payloadIn(frame)[2] == sentSequence) break;
        TraceDiscarded(transport, frame);
    }
    transport.TraceFrame(readerimpl::TraceDirection::FromDevice, frame);
    return ResultOk;
}

// A frame that fails its checks is traced here; a sound one by the caller,
// which knows whether it is the answer.
int32_t ProtocolZTRP::ReadAnswerFrame(readerimpl::ReaderBase& transport, const Budget& budget, bool passedOver,
                                      Bytes& frame) {
    if (headerLength < kLengthFieldEnd) return ErrParameter;
    frame.assign(headerLength, 0);
    int32_t result = passedOver ? readFromFrameStart(transport, budget, frame)
                                : ReadExactly(transport, frame, budget.Left());
    if (result < 0) return result;
    if (frame[0] != kFrameStart) return ErrFrameFormat;

    const std::size_t payloadSize = readBe16(frame, 1);
    const std::size_t frameSize = kLengthFieldEnd + payloadSize + kFrameTrailer;
    if (payloadSize < kPayloadPrefix || frameSize < frame.size()) return ErrFrameFormat;

    Bytes rest(frameSize - frame.size());
    result = ReadExactly(transport, rest, budget.Left());
    if (result < 0) return result;
    frame.reserve(frameSize);
    frame.insert(frame.end(), rest.begin(), rest.end());

    if (frame.back() != kFrameEnd || frame[kLengthFieldEnd + payloadSize] != xorOf(payloadIn(frame))) {
        transport.TraceFrame(readerimpl::TraceDirection::FromDevice, frame);
        return ErrFrameFormat;
    }
    return ResultOk;
}

int32_t ProtocolZTRP::EncryptedExchange(command::Command& command, readerimpl::ReaderBase& transport) {
    // Built before any traffic so that an oversized request is refused without asking for a
    // challenge; its sequence byte is filled in later.
    Bytes inner = payloadOf(command.code, 0, command.request);
    if (!fitsEnvelope(inner.size())) return ErrDataLength;

    command::Command challengeCommand(rp::kGetRandom);
    int32_t result = PlainExchange(challengeCommand, transport);
    if (result < 0) return result;
    const Bytes challenge = std::move(challengeCommand.response);
    if (challenge.size() != kChallengeSize) return ErrFrameFormat;

    // The inner request carries the sequence as it stands after the challenge.
    inner[2] = sequence;
    Bytes enciphered;
    result = ChannelEncrypt(challenge, BuildChannelBlock(inner), enciphered);
    if (result < 0) return result;

    command::Command envelope(rp::kEnvelope, std::move(enciphered));
    result = PlainExchange(envelope, transport);
    if (result < 0) return result;

    Bytes plaintext;
    // An answer that is not whole cipher blocks ends up here too, and is reported as a malformed
    // frame.
    if (ChannelDecrypt(challenge, envelope.response, plaintext) < 0) return ErrFrameFormat;
    uint16_t status = 0;
    Bytes data;
    if (ParseChannelAnswer(plaintext, status, data) < 0) return ErrFrameFormat;
    return StoreAnswer(command, status, std::move(data));
}

int32_t ProtocolZTRP::StoreAnswer(command::Command& command, uint16_t status, Bytes data) const {
    // The data is kept even when the device reports an error; the command's status is written only
    // for a non-zero word.
    command.response = std::move(data);
    if (status == 0) return ResultOk;
    const int32_t result = MapStatus(status);
    command.status = result;
    return result;
}

}  // namespace zt::reader::protocol
