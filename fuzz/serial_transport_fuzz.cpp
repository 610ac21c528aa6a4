// The serial transport under both frame protocols: ComReader over a port
// whose reads hand over the fuzz input in pieces of the input's choosing (a
// trickle of single bytes, whole frames, failures), while a few commands go
// out as RP frames (plain or over the encrypted channel) or DP frames. Each
// command: flags (bit 0 encrypted, bit 1 DP), code (16-bit), request length
// and bytes, then the reads of its answer. Every read the transport answers
// as done must hold exactly the bytes asked for, and the protocol may store
// only what an answer frame can carry.
#include <cstdint>
#include <memory>
#include <string>

#include "command/command.h"
#include "common/result_codes.h"
#include "harness/bounded.h"
#include "harness/fuzz_input.h"
#include "harness/quiet_serial_port.h"
#include "harness/seeds.h"
#include "protocol/protocol_ztdp.h"
#include "protocol/protocol_ztrp.h"
#include "readerimpl/com_reader.h"
#include "dp_frame.h"
#include "rp_frame.h"

namespace zt::fuzz {
namespace {

constexpr uint8_t kReadFails = 0xFF;
constexpr uint8_t kEncrypted = 0x01;
constexpr uint8_t kDpFrames = 0x02;
constexpr int kMostCommands = 8;
constexpr std::size_t kLargestAnswerData = 0xFFFF - sim::rpframe::kPayloadHead;
constexpr uint8_t kStartSequence = 0x5A;

// Each read takes one step of the input: a byte n (0xFF: the system reports
// a failure), then n bytes, as many as the read has room for; a used-up
// input is a silent line.
class FuzzedSerialPort : public QuietSerialPort {
public:
    explicit FuzzedSerialPort(FuzzInput& input) : input_(input) {}

    bool Read(std::span<uint8_t> into, std::size_t& moved) override {
        moved = 0;
        const uint8_t step = input_.Byte();
        if (step == kReadFails) return false;
        const Bytes piece = input_.Take(std::min<std::size_t>(step, into.size()));
        std::copy(piece.begin(), piece.end(), into.begin());
        moved = piece.size();
        return true;
    }

private:
    FuzzInput& input_;
};

// Reads go through the transport as the protocol makes them; each one is
// checked on the way back.
class CheckedComReader : public reader::readerimpl::ComReader {
public:
    using ComReader::ComReader;
    int32_t Read(Bytes& data, uint32_t budgetMs) override {
        const std::size_t wanted = data.size();
        const int32_t result = ComReader::Read(data, budgetMs);
        if (result >= 0) Expect(data.size() == wanted, "ComReader::Read", "a finished read holds another count");
        return result;
    }
};

struct Protocols {
    reader::protocol::ProtocolZTRP rp;
    reader::protocol::ProtocolZTDP dp;
};

void exchange(FuzzInput& input, Protocols& protocols, CheckedComReader& transport) {
    const uint8_t flags = input.Byte();
    protocols.rp.encrypted = (flags & kEncrypted) != 0 ? 1 : 0;
    reader::protocol::Protocol& protocol = (flags & kDpFrames) != 0
                                               ? static_cast<reader::protocol::Protocol&>(protocols.dp)
                                               : protocols.rp;
    reader::command::Command command(input.U16(), input.Take(input.Byte()));
    const Bytes before{0xEE};
    command.response = before;
    const int32_t result = protocol.Exchange(command, transport);
    Trace("Exchange", result);
    // A device status (0x1005 is the device's own time-out) keeps the answer
    // data it came with; only an answer the protocol refused leaves it alone.
    const bool deviceStatus = command.status != 0;
    if (!deviceStatus && (result == ErrFrameFormat || result == ErrTimeout || result == ErrPortIo))
        Expect(command.response == before, "Exchange", "a refused answer changed the response");
    Expect(command.response.size() <= kLargestAnswerData, "Exchange", "more data than a frame carries");
}

// Seeds: one command and its answer frame, whole or in pieces.
Bytes answerFrame(uint16_t status, const Bytes& data, uint8_t sequence) {
    return sim::rpframe::Wrap(sim::rpframe::AnswerPayload(status, sequence, data));
}

void feedPart(InputWriter& in, ByteView part, std::size_t piece) {
    for (std::size_t at = 0; at < part.size(); at += piece) {
        const std::size_t n = std::min(piece, part.size() - at);
        in.Byte(static_cast<uint8_t>(n)).Put(part.subspan(at, n));
    }
}

// The protocol reads the header, then the rest: a step never spans both.
void feed(InputWriter& in, const Bytes& frame, std::size_t piece) {
    const ByteView whole(frame);
    feedPart(in, whole.first(3), piece);
    feedPart(in, whole.subspan(3), piece);
}

Bytes command(uint8_t flags, uint16_t code, const Bytes& request) {
    InputWriter in;
    in.Byte(flags).U16(code).Byte(static_cast<uint8_t>(request.size())).Put(request);
    return in.bytes;
}

std::vector<Seed> seeds() {
    const auto seed = [](std::size_t piece, uint16_t status, const Bytes& data) {
        InputWriter in;
        in.Put(command(0, 0x01, {}));
        feed(in, answerFrame(status, data, kStartSequence), piece);
        return in.bytes;
    };
    const Bytes version{'Z', 'T', '-', 'R', 'P', ' ', 'V', '2', '.', '1', '0'};
    InputWriter twoCommands;
    twoCommands.Put(command(0, 0x97, {}));
    feed(twoCommands, answerFrame(0, Bytes(16, 0x02), kStartSequence), 64);
    twoCommands.Put(command(0, 0xC031, {0x00, 0x84, 0x00, 0x00, 0x08}));
    feed(twoCommands, answerFrame(0, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}, kStartSequence + 1), 64);
    InputWriter dp;
    dp.Put(command(kDpFrames, 0xB0, {0x80, 0, 0, 0, 0, 0, 0x12}));
    const Bytes dpAnswer = sim::dpframe::Answer(0, version);
    feedPart(dp, ByteView(dpAnswer).first(4), 254);
    feedPart(dp, ByteView(dpAnswer).subspan(4), 1);
    InputWriter failing;
    failing.Put(command(0, 0x01, {})).Byte(3).Put(Bytes{0x02, 0x00, 0x05}).Byte(kReadFails);
    return {
        {"whole-frame", seed(254, 0, version)},
        {"trickle", seed(1, 0, version)},
        {"error-status", seed(254, 0x1004, {})},
        {"two-commands", twoCommands.bytes},
        {"read-fails", failing.bytes},
        {"dp-frame-trickled", dp.bytes},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zt::fuzz;
    FuzzInput input(data, size);
    CheckedComReader transport("COM3", "115200", std::make_unique<FuzzedSerialPort>(input),
                               zt::platform::SerialPathStyle::Posix);
    if (transport.Open() != zt::ResultOk) return 0;
    Protocols protocols;
    protocols.rp.sequence = kStartSequence;
    for (int i = 0; i < kMostCommands && !input.Empty(); ++i) exchange(input, protocols, transport);
    return 0;
}
