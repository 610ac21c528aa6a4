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
    // The cast loses nothing because Exchange has already refused requests above 65535 bytes.
    appendBe16(body, static_cast<uint16_t>(command.request.size()));
    body.insert(body.end(), command.request.begin(), command.request.end());
    return body;
}

Bytes frameAround(const Bytes& body) {
    Bytes frame;
    frame.reserve(body.size() + 2);
    frame.push_back(kRequestStart);
    frame.insert(frame.end(), body.begin(), body.end());
    // Makes the XOR of the whole frame zero: body 30 00 00 behind AA gets the check byte 9A.
    // Exchange tests answers by the same rule.
    frame.push_back(static_cast<uint8_t>(kRequestStart ^ xorOf(body)));
    return frame;
}

// The size test protects the PCB access: the body needs at least ten bytes, that is, a request of
// seven.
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
        // A 300-byte frame goes out as 254 bytes, then as the marker, the remaining 46 bytes and
        // 207 zeros.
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

// The length field counts data only: 00 10 announces 16 bytes, so the frame has 21. `head` must
// already hold the four header bytes.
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

// A listed status turns negative, 0x80 becoming -128, while an unlisted one such as 0x51 comes
// back as 81. Callers can therefore get a positive result that is still a device status.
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
    // The LRC is an XOR, so applying the PCB's changed bits to it keeps it right without a new
    // sum: when the PCB goes from 00 to 40, an LRC of 12 becomes 52.
    body.back() ^= static_cast<uint8_t>(body[kPcbAt] ^ sequence);
    body[kPcbAt] = sequence;
}

// After an answer with status 0: the card has taken the block, or has given
// its ATR again.
void ProtocolZTDP::FollowBlockSequence(const OwedAnswer& answered) {
    if (answered.block) blockSequence[answered.address] ^= kSequenceBit;
    if (answered.restartsNumbering) blockSequence[answered.address] = 0x00;
    if (answered.block || answered.restartsNumbering) numberingUnknown_[answered.address] = false;
}

// An answer passed by without having come, or dropped with the line.
void ProtocolZTDP::GiveUp(const OwedAnswer& owed) {
    if (owed.block) numberingUnknown_[owed.address] = true;
}

ProtocolZTDP::OwedAnswer ProtocolZTDP::OwedFor(const command::Command& command, const Bytes& body,
                                               bool usb) const {
    OwedAnswer owed;
    owed.versionText =
        !knownVersion.empty() && command.code == dp::kGetHardwareVer && command.request == dp::versionRequest();
    if (body.size() <= kAddressAt) return owed;  // no address byte
    owed.address = body[kAddressAt];
    owed.block = usb ? command.code == dp::kBlockExchange : carriesBlock(body);
    owed.restartsNumbering = restartsBlockNumbering(body[0]);
    return owed;
}

// Any answer but the version text may belong to any command, so a command
// goes out only when nothing but queries' answers can still come before its
// own.
bool ProtocolZTDP::OwesOtherThanVersions() const {
    return std::any_of(owed_.begin(), owed_.end(), [](const OwedAnswer& owed) { return !owed.versionText; });
}

// A device that stays silent query after query would grow the list without
// end; a run of this many queries unanswered is answers lost, not late.
void ProtocolZTDP::Owe(OwedAnswer owed) {
    constexpr std::size_t kMostOwed = 32;
    if (owed_.size() >= kMostOwed) {
        const auto query =
            std::find_if(owed_.begin(), owed_.end(), [](const OwedAnswer& o) { return o.versionText; });
        if (query != owed_.end()) owed_.erase(query);
    }
    owed_.push_back(owed);
}

bool ProtocolZTDP::IsVersionAnswer(const Bytes& frame) const {
    return !knownVersion.empty() && frame == answerFrameOf(Bytes(knownVersion.begin(), knownVersion.end()));
}

// Matches a whole, sound frame to the earliest owed answer it can be. The
// device answers in order, so everything owed before that one has come or
// never will: the earliest is the one match sure to be passed, whatever was
// lost. Taking a later one could let an answer still to come be read as
// the answer of a command sent after it. Nothing, for a frame no command
// owes.
std::optional<ProtocolZTDP::OwedAnswer> ProtocolZTDP::TakeOwed(const Bytes& frame) {
    const bool version = IsVersionAnswer(frame);
    const auto match =
        std::find_if(owed_.begin(), owed_.end(), [&](const OwedAnswer& owed) { return owed.versionText == version; });
    if (match == owed_.end()) return std::nullopt;
    const OwedAnswer taken = *match;
    std::for_each(owed_.begin(), match, [this](const OwedAnswer& owed) { GiveUp(owed); });
    owed_.erase(owed_.begin(), match + 1);
    return taken;
}

// A block whose answer never came leaves the card's numbering unknown: the
// card may have taken it or not. The next block to that card carries the
// bit it would carry had the card not; if the device refuses it, it goes
// once more with the other bit. Refused both ways, the card took neither.
int32_t ProtocolZTDP::Exchange(command::Command& command, readerimpl::ReaderBase& transport) {
    const int32_t statusBefore = command.status;
    bool refused = false;
    int32_t result = ExchangeOnce(command, transport, refused);
    // Known only now: the exchange's resynchronisation may have passed a
    // block by.
    const Bytes body = bodyOf(command);
    if (!refused || !carriesBlock(body) || !numberingUnknown_[body[kAddressAt]]) return result;
    const uint8_t address = body[kAddressAt];
    blockSequence[address] ^= kSequenceBit;
    command.status = statusBefore;
    result = ExchangeOnce(command, transport, refused);
    if (refused) blockSequence[address] ^= kSequenceBit;
    return result;
}

int32_t ProtocolZTDP::ExchangeOnce(command::Command& command, readerimpl::ReaderBase& transport, bool& refused) {
    if (command.request.size() > kMaxRequest) return ErrDataLength;
    ExchangeGuard guard(line_, transport, DpCommandCarriesSecret(command));
    const bool usb = transport.GetTransportType() == readerimpl::kTransportUsb;
    if (line_.stale) {
        const int32_t resynchronised = Resynchronise(transport, usb);
        if (resynchronised < 0) return resynchronised;
    }
    if (!usb && headerLength < static_cast<int32_t>(kHeaderSize)) return ErrParameter;
    // Numbered after the resynchronisation: a late answer it passed over
    // may have moved the seat's numbering on.
    Bytes body = bodyOf(command);
    ApplyBlockSequence(body);
    const Bytes frame = frameAround(body);
    // Owed before it is written: a write that fails part-way may still have
    // reached the device.
    const OwedAnswer own = OwedFor(command, body, usb);
    Owe(own);
    const int32_t written = usb ? writePackets(transport, frame) : writeFrame(transport, frame);
    if (written < 0) return written;
    Bytes answer;
    const int32_t read = ReadOwnAnswer(transport, usb, own.versionText, answer);
    if (read < 0) return read;
    guard.AnswerRead();

    command.response.assign(answer.begin() + kHeaderSize, answer.end() - 1);
    const uint8_t status = answer[1];
    refused = status != 0;
    if (refused) {
        command.status = MapStatus(status);
        return command.status;
    }
    FollowBlockSequence(own);
    return ResultOk;
}

void ProtocolZTDP::ForgetLine() {
    line_ = LineState{};
    for (const OwedAnswer& owed : owed_) GiveUp(owed);
    owed_.clear();
}

// With nothing else owed the answer is the next frame on the line, read as
// it comes. Otherwise only version texts can come before it (the exchange
// resynchronised first): they are passed over, traced by their length only.
// A version query takes any version text, which is the same whichever query
// it answers.
int32_t ProtocolZTDP::ReadOwnAnswer(readerimpl::ReaderBase& transport, bool usb, bool versionQuery,
                                    Bytes& answer) {
    const Budget budget(transport.GetTimeout(), transport);
    if (owed_.size() == 1) {
        const int32_t read =
            usb ? readPacketFrame(transport, budget, answer) : ReadSerialAnswer(transport, budget, answer);
        if (read < 0) return read;
        if (xorOf(answer) != 0) return ErrFrameFormat;
        owed_.clear();
        return ResultOk;
    }
    FrameScanner scanner(transport, budget, usb);
    for (;;) {
        Bytes frame;
        const int32_t read = scanner.Next(frame);
        if (read < 0) return read;
        const std::optional<OwedAnswer> taken = TakeOwed(frame);
        if (taken && (owed_.empty() || (versionQuery && taken->versionText))) {
            if (!usb) transport.TraceFrame(readerimpl::TraceDirection::FromDevice, frame);
            answer = std::move(frame);
            return ResultOk;
        }
        TraceDiscarded(transport, frame);
    }
}

// The device answers one command at a time and in order, so once the answer
// to the version query has come, every answer owed to an earlier command
// has come before it or never will. An answer passed over here that is sure
// to be a command's still counts for what it did to the card: a block the
// card took moves its numbering on. Everything read here is discarded and
// traced by its length only.
int32_t ProtocolZTDP::Resynchronise(readerimpl::ReaderBase& transport, bool usb) {
    // Nothing would tell the query's answer from any other.
    if (knownVersion.empty()) return ErrTimeout;
    const readerimpl::TraceMaskScope mask(transport, true);
    const command::Command query(dp::kGetHardwareVer, dp::versionRequest());
    const Bytes queryFrame = frameAround(bodyOf(query));
    Owe(OwedAnswer{true});
    const int32_t written = usb ? writePackets(transport, queryFrame) : writeFrame(transport, queryFrame);
    if (written < 0) return written;

    const Budget budget(transport.GetTimeout(), transport);
    FrameScanner scanner(transport, budget, usb);
    for (bool inStep = false; !inStep;) {
        Bytes frame;
        const int32_t read = scanner.Next(frame);
        if (read < 0) return read;
        TraceDiscarded(transport, frame);
        const std::optional<OwedAnswer> taken = TakeOwed(frame);
        if (taken && frame[1] == 0) FollowBlockSequence(*taken);
        inStep = taken && taken->versionText && !OwesOtherThanVersions();
    }
    // The rest of the last packet or report is no answer either.
    transport.Purge();
    return ResultOk;
}

int32_t ProtocolZTDP::ReadSerialAnswer(readerimpl::ReaderBase& transport, const Budget& budget,
                                       Bytes& answer) const {
    Bytes head(static_cast<std::size_t>(headerLength));
    int32_t result = ReadExactly(transport, head, budget.Left());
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

}  // namespace zt::reader::protocol
