// A DP reader answered from the fuzz input at the level of its commands: the
// frame protocol of these readers is not part of the library yet, so the
// protocol itself is the double. While an input is attached, every exchange
// takes the next answer step of the input:
//   kind byte (mod 5), then by kind
//   0 data:     length (16-bit), data         ResultOk
//   1 status:   status byte, length, data      the device status: -80..-225 as
//                                              listed statuses, others positive
//   2 failure:  which (mod 4)                  ErrTimeout, ErrFrameFormat,
//                                              ErrPortIo or ErrNoResponse
//   3 chip:     length, answer bytes           a tunnel answer: the front-end's
//                                              acknowledgement and answer frame
//                                              around them, checks right
//   4 flipped:  as chip, then at (16-bit), mask  one byte of it changed
// Without an input (between runs) the device is silent.
#pragma once

#include <cstdint>

#include "fuzz_input.h"

namespace zt::fuzz {

enum class DpAnswerKind : uint8_t { Data, Status, Failure, Chip, Flipped };
inline constexpr uint8_t kDpAnswerKinds = 5;

// Installs the protocol factory once: DP readers get the fuzzed protocol,
// RP readers their own.
void InstallFuzzedDpProtocol();

// Attaches `input` to every DP reader's exchanges for its lifetime.
class DpAnswers {
public:
    explicit DpAnswers(FuzzInput& input);
    ~DpAnswers();
    DpAnswers(const DpAnswers&) = delete;
    DpAnswers& operator=(const DpAnswers&) = delete;
};

// The answer steps of a seed.
struct DpAnswerWriter {
    InputWriter& out;

    DpAnswerWriter& Data(ByteView data) {
        out.Byte(static_cast<uint8_t>(DpAnswerKind::Data)).U16(static_cast<uint16_t>(data.size())).Put(data);
        return *this;
    }
    DpAnswerWriter& Status(uint8_t status, ByteView data = {}) {
        out.Byte(static_cast<uint8_t>(DpAnswerKind::Status)).Byte(status);
        out.U16(static_cast<uint16_t>(data.size())).Put(data);
        return *this;
    }
    // The front-end's answer bytes after its response code.
    DpAnswerWriter& Chip(ByteView answer) {
        out.Byte(static_cast<uint8_t>(DpAnswerKind::Chip)).U16(static_cast<uint16_t>(answer.size())).Put(answer);
        return *this;
    }
};

}  // namespace zt::fuzz
