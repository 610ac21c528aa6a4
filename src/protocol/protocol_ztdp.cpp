#include "protocol/protocol_ztdp.h"

#include <algorithm>

#include "command/command.h"
#include "command/dp_codes.h"
#include "common/result_codes.h"
#include "protocol/exchange_io.h"
#include "protocol/secret_commands.h"
#include "readerimpl/reader_base.h"

namespace zt::reader::protocol {
namespace {

namespace dp = command::dp;

constexpr uint8_t kRequestStart = 0xAA;
constexpr uint8_t kAnswerStart = 0x55;
constexpr uint8_t kContinuation = 0xBB;
constexpr std::size_t kPacketSize = 254;
constexpr std::size_t kHeaderSize = 4;       // start, code or status, two length bytes
constexpr std::size_t kFrameExtra = 5;       // the header and the check byte
constexpr std::size_t kMaxRequest = 0xFFFF;  // what the 16-bit length field can announce
// Body byte holding the address byte: after the code and two length bytes.
constexpr std::size_t kAddressAt = 3;
// Body byte holding the block's PCB: code, two length bytes, five address
// bytes, NAD.
constexpr std::size_t kPcbAt = 9;
constexpr uint8_t kSequenceBit = 0x40;

struct StatusRange {
    uint8_t first;
    uint8_t last;
};

// Device statuses answered as their negated value.
constexpr StatusRange kListedStatuses[] = {
    {0x50, 0x50}, {0x80, 0x90}, {0x95, 0x95}, {0xA0, 0xA8}, {0xCA, 0xCB}, {0xCD, 0xCF}, {0xE0, 0xE1},
};

Bytes bodyOf(const command::Command& command) {
    Bytes body;
    body.reserve(3 + command.request.size());
    body.push_back(static_cast<uint8_t>(command.code));
    appendBe16(body, static_cast<uint16_t>(command.request.size()));
    body.insert(body.end(), command.request.begin(), command.request.end());
    return body;
}

Bytes frameAround(const Bytes& body) {
    Bytes frame;
    frame.reserve(body.size() + 2);
    frame.push_back(kRequestStart);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(static_cast<uint8_t>(kRequestStart ^ xorOf(body)));
    return frame;
}

bool carriesBlock(const Bytes& body) { return body.size() > kPcbAt && body[0] == dp::kBlockExchange; }

// A card's block numbering starts again with its ATR.
bool restartsBlockNumbering(uint32_t code) {
    return code == dp::kSeatReset || code == dp::kSeatPowerDown;
}

// The frame's first 254 bytes, then 0xBB and the next 253 bytes as often
// as needed; every packet zero-filled to 254.
int32_t writePackets(readerimpl::ReaderBase& transport, const Bytes& frame) {
    std::size_t at = 0;
    do {
        Bytes packet;
        packet.reserve(kPacketSize);
        if (at > 0) packet.push_back(kContinuation);
        const std::size_t take = std::min(kPacketSize - packet.size(), frame.size() - at);
        packet.insert(packet.end(), frame.begin() + at, frame.begin() + at + take);
        packet.resize(kPacketSize, 0x00);
        at += take;
        const int32_t written = transport.Write(packet);
        if (written < 0) return written;
    } while (at < frame.size());
    return ResultOk;
}

int32_t writeFrame(readerimpl::ReaderBase& transport, const Bytes& frame) {
    const int32_t written = transport.Write(frame);
    if (written < 0) return written;
    transport.TraceFrame(readerimpl::TraceDirection::ToDevice, frame);
    return ResultOk;
}

std::size_t announcedTotal(const Bytes& head) { return readBe16(head, 2) + kFrameExtra; }

// The answer frame of status 0 with `data`.
Bytes answerFrameOf(const Bytes& data) {
    Bytes frame{kAnswerStart, 0x00};
    appendBe16(frame, static_cast<uint16_t>(data.size()));
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(xorOf(frame));
    return frame;
}

// One answer frame from its packets: the first starts with 0x55; every
// later one starts with its continuation marker, which is no frame byte.
int32_t readPacketFrame(readerimpl::ReaderBase& transport, const Budget& budget, Bytes& answer) {
    answer.assign(kPacketSize, 0);
    int32_t result = ReadExactly(transport, answer, budget.Left());
    if (result < 0) return result;
    if (answer[0] != kAnswerStart) return ErrFrameFormat;
    const std::size_t total = announcedTotal(answer);
    if (total <= kPacketSize) {
        answer.resize(total);
        return ResultOk;
    }
    answer.reserve(total);
    while (answer.size() < total) {
        Bytes packet(kPacketSize);
        result = ReadExactly(transport, packet, budget.Left());
        if (result < 0) return result;
        const std::size_t take = std::min(kPacketSize - 1, total - answer.size());
        answer.insert(answer.end(), packet.begin() + 1, packet.begin() + 1 + static_cast<std::ptrdiff_t>(take));
    }
    return ResultOk;
}

// Finds whole, sound answer frames in what the line brings, whatever comes
// before or between them: on a serial line the next 0x55 whose frame has a
// sound check byte, over USB the next packet that starts a sound frame. All
// within one budget.
class FrameScanner {
public:
    FrameScanner(readerimpl::ReaderBase& transport, const Budget& budget, bool usb)
        : transport_(transport), budget_(budget), usb_(usb) {}

    int32_t Next(Bytes& frame) { return usb_ ? nextInPackets(frame) : nextInStream(frame); }

private:
    int32_t nextInPackets(Bytes& frame) {
        for (;;) {
            if (budget_.Spent()) return ErrTimeout;
            const int32_t read = readPacketFrame(transport_, budget_, frame);
            if (read == ErrFrameFormat || (read >= 0 && xorOf(frame) != 0)) continue;
            return read;
        }
    }

    int32_t nextInStream(Bytes& frame) {
        for (;;) {
            if (budget_.Spent()) return ErrTimeout;
            int32_t read = fill(kHeaderSize);
            if (read < 0) return read;
            if (pending_[0] == kAnswerStart) {
                const std::size_t total = announcedTotal(pending_);
                read = fill(total);
                if (read < 0) return read;
                if (xorOf(ByteView(pending_).first(total)) == 0) {
                    frame.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(total));
                    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(total));
                    return ResultOk;
                }
            }
            pending_.erase(pending_.begin());
        }
    }

    // Reads until `size` bytes are pending.
    int32_t fill(std::size_t size) {
        if (pending_.size() >= size) return ResultOk;
        Bytes more(size - pending_.size());
        const int32_t read = ReadExactly(transport_, more, budget_.Left());
        if (read < 0) return read;
        pending_.insert(pending_.end(), more.begin(), more.end());
        return ResultOk;
    }

    readerimpl::ReaderBase& transport_;
    const Budget& budget_;
    const bool usb_;
    Bytes pending_;
};

}  // namespace

int32_t ProtocolZTDP::MapStatus(uint32_t status) const {
    for (const StatusRange& range : kListedStatuses) {
        if (status >= range.first && status <= range.last) return -static_cast<int32_t>(status);
    }
    return static_cast<int32_t>(status);
}

// The block's LRC follows the PCB it now carries.
void ProtocolZTDP::ApplyBlockSequence(Bytes& body) const {
    if (!carriesBlock(body)) return;
    const uint8_t sequence = blockSequence[body[kAddressAt]];
    if (body[kPcbAt] == sequence) return;
    body.back() ^= static_cast<uint8_t>(body[kPcbAt] ^ sequence);
    body[kPcbAt] = sequence;
}

// After an answer with status 0.
void ProtocolZTDP::FollowBlockSequence(const command::Command& command, const Bytes& body, bool usb) {
    if (body.size() <= kAddressAt) return;  // no address byte
    const uint8_t address = body[kAddressAt];
    if (usb ? command.code == dp::kBlockExchange : carriesBlock(body)) blockSequence[address] ^= kSequenceBit;
    if (restartsBlockNumbering(body[0])) blockSequence[address] = 0x00;
}

int32_t ProtocolZTDP::Exchange(command::Command& command, readerimpl::ReaderBase& transport) {
    if (command.request.size() > kMaxRequest) return ErrDataLength;
    Bytes body = bodyOf(command);
    ApplyBlockSequence(body);
    const Bytes frame = frameAround(body);

    ExchangeGuard guard(line_, transport, DpCommandCarriesSecret(command));
    const bool usb = transport.GetTransportType() == readerimpl::kTransportUsb;
    if (line_.stale) {
        const int32_t resynchronised = Resynchronise(transport, usb);
        if (resynchronised < 0) return resynchronised;
    }
    Bytes answer;
    const int32_t read = usb ? UsbExchange(frame, transport, answer) : SerialExchange(frame, transport, answer);
    if (read < 0) return read;
    if (xorOf(answer) != 0) return ErrFrameFormat;
    guard.AnswerRead();

    command.response.assign(answer.begin() + kHeaderSize, answer.end() - 1);
    const uint8_t status = answer[1];
    if (status != 0) {
        command.status = MapStatus(status);
        return command.status;
    }
    FollowBlockSequence(command, body, usb);
    return ResultOk;
}

void ProtocolZTDP::ForgetLine() {
    line_ = LineState{};
    unansweredQueries_ = 0;
}

// The device answers one command at a time and in order, so once the answer
// to the version query has come, every answer still owed to an earlier
// command has come before it. Queries of earlier attempts that found no
// answer in time are owed answers too: each is waited for, so that none is
// taken for the answer of the command that follows. Everything read here is
// discarded and traced by its length only.
int32_t ProtocolZTDP::Resynchronise(readerimpl::ReaderBase& transport, bool usb) {
    // Nothing would tell the query's answer from any other.
    if (knownVersion.empty()) return ErrTimeout;
    const readerimpl::TraceMaskScope mask(transport, true);
    const command::Command query(dp::kGetHardwareVer, dp::versionRequest());
    const Bytes queryFrame = frameAround(bodyOf(query));
    const int32_t written = usb ? writePackets(transport, queryFrame) : writeFrame(transport, queryFrame);
    if (written < 0) return written;
    ++unansweredQueries_;

    const Bytes expected = answerFrameOf(Bytes(knownVersion.begin(), knownVersion.end()));
    const Budget budget(transport.GetTimeout(), transport);
    FrameScanner scanner(transport, budget, usb);
    while (unansweredQueries_ > 0) {
        Bytes frame;
        const int32_t read = scanner.Next(frame);
        if (read < 0) return read;
        TraceDiscarded(transport, frame);
        if (frame == expected) --unansweredQueries_;
    }
    // The rest of the last packet or report is no answer either.
    transport.Purge();
    return ResultOk;
}

int32_t ProtocolZTDP::SerialExchange(const Bytes& frame, readerimpl::ReaderBase& transport, Bytes& answer) const {
    int32_t result = writeFrame(transport, frame);
    if (result < 0) return result;
    if (headerLength < static_cast<int32_t>(kHeaderSize)) return ErrParameter;

    const Budget budget(transport.GetTimeout(), transport);
    Bytes head(static_cast<std::size_t>(headerLength));
    result = ReadExactly(transport, head, budget.Left());
    if (result < 0) return result;
    if (head[0] != kAnswerStart) return ErrFrameFormat;
    const std::size_t total = announcedTotal(head);
    if (total < head.size()) return ErrFrameFormat;

    Bytes rest(total - head.size());
    if (!rest.empty()) {
        result = ReadExactly(transport, rest, budget.Left());
        if (result < 0) return result;
    }
    answer = std::move(head);
    answer.insert(answer.end(), rest.begin(), rest.end());
    transport.TraceFrame(readerimpl::TraceDirection::FromDevice, answer);
    return ResultOk;
}

int32_t ProtocolZTDP::UsbExchange(const Bytes& frame, readerimpl::ReaderBase& transport, Bytes& answer) const {
    const int32_t result = writePackets(transport, frame);
    if (result < 0) return result;
    const Budget budget(transport.GetTimeout(), transport);
    return readPacketFrame(transport, budget, answer);
}

}  // namespace zt::reader::protocol
