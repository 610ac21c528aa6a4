// An RP reader whose every answer comes from the fuzz input. Each complete
// request frame is answered by the next answer step of the input:
//   kind byte (mod 6), then by kind
//   0 frame:    length (16-bit), data       well-formed, status 0, echo right
//   1 status:   status (16-bit), length, data
//   2 cut:      length, data, kept (16-bit)  the well-formed frame cut short
//   3 flipped:  length, data, at (16-bit), mask  one byte of it changed
//   4 raw:      length, bytes                sent as they stand
//   5 silent
//   6 unsealed: length, data               in a sound frame, the data as it
//                                            stands (an envelope answer neither
//                                            padded nor sealed)
//   7 I/O error                             the line fails the read
// The data of an envelope answer (0x64) is the plaintext: padded with zeros
// to whole blocks and sealed with the challenge last answered to 0x63, so the
// host's decryption hands the fuzzed plaintext to its parsers.
#pragma once

#include <cstdint>

#include "fuzz_input.h"
#include "fuzzed_ports.h"
#include "rp_frame.h"

namespace zt::fuzz {

enum class AnswerKind : uint8_t { Frame, Status, Cut, Flipped, Raw, Silent, Unsealed, IoError };
inline constexpr uint8_t kAnswerKinds = 8;

class FuzzedRpDevice : public FaultingDevice {
public:
    explicit FuzzedRpDevice(FuzzInput& input) : input_(&input) {}

    // The input ends with the run; a transport that keeps the device past it
    // gets silence.
    void Detach() { input_ = nullptr; }

    void Receive(ByteView bytes) override;
    Bytes TakeOutput(std::size_t max) override;
    void DiscardPending() override;

private:
    Bytes answer(const sim::rpframe::Request& request);
    Bytes data(uint32_t code, bool seal = true);

    FuzzInput* input_;
    sim::rpframe::FrameSplitter splitter_;
    Bytes output_;
    Bytes challenge_;
};

// The answer steps of a seed, in the format above.
struct AnswerWriter {
    InputWriter& out;

    AnswerWriter& Frame(ByteView data) {
        out.Byte(static_cast<uint8_t>(AnswerKind::Frame)).U16(static_cast<uint16_t>(data.size())).Put(data);
        return *this;
    }
    AnswerWriter& Status(uint16_t status, ByteView data = {}) {
        out.Byte(static_cast<uint8_t>(AnswerKind::Status)).U16(status);
        out.U16(static_cast<uint16_t>(data.size())).Put(data);
        return *this;
    }
    AnswerWriter& Silent() {
        out.Byte(static_cast<uint8_t>(AnswerKind::Silent));
        return *this;
    }
    AnswerWriter& Unsealed(ByteView data) {
        out.Byte(static_cast<uint8_t>(AnswerKind::Unsealed)).U16(static_cast<uint16_t>(data.size())).Put(data);
        return *this;
    }
    AnswerWriter& IoError() {
        out.Byte(static_cast<uint8_t>(AnswerKind::IoError));
        return *this;
    }
    // One command over the encrypted channel: the challenge, then the
    // envelope whose plaintext is k, status, sequence, data.
    AnswerWriter& Envelope(ByteView data, uint16_t status = 0);
};

}  // namespace zt::fuzz
