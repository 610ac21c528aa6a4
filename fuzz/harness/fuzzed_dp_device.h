// A DP reader whose every answer comes from the fuzz input. Each complete
// request frame (a byte stream on a serial line, 254-byte packets on USB) is
// answered by the next answer step of the input:
//   kind byte (mod 8), then by kind
//   0 frame:    length (16-bit), data          well-formed, status 0
//   1 status:   status byte, length, data
//   2 cut:      length, data, kept (16-bit)    the well-formed frame cut short
//   3 flipped:  length, data, at (16-bit), mask  one byte of it changed
//   4 raw:      length, bytes                  sent as they stand
//   5 silent
//   6 chip:     length, answer bytes           a tunnel answer: the contactless
//                                              front-end's acknowledgement and
//                                              answer frame around them
//   7 chip flipped: as chip, then at, mask     one byte of the tunnel answer
//                                              changed inside a sound frame
//   8 chip forged: length, answer bytes, response code, LEN
//                                              a tunnel answer whose check
//                                              bytes all hold while its response
//                                              code and LEN are the input's
//   9 I/O error                                the line fails the read
// On USB every answer but a raw one goes out in packets.
#pragma once

#include <cstdint>
#include <memory>

#include "dp_frame.h"
#include "fuzz_input.h"
#include "fuzzed_ports.h"

namespace zt::fuzz {

enum class DpAnswerKind : uint8_t { Frame, Status, Cut, Flipped, Raw, Silent, Chip, ChipFlipped, ChipForged, IoError };
inline constexpr uint8_t kDpAnswerKinds = 10;

class FuzzedDpDevice : public FaultingDevice {
public:
    FuzzedDpDevice(FuzzInput& input, bool usb);

    void Detach() { input_ = nullptr; }

    void Receive(ByteView bytes) override;
    Bytes TakeOutput(std::size_t max) override;
    void DiscardPending() override;

private:
    Bytes answer(const sim::dpframe::Request& request);

    FuzzInput* input_;
    bool usb_;
    std::unique_ptr<sim::dpframe::RequestReader> requests_;
    Bytes output_;
};

// The answer steps of a seed.
struct DpAnswerWriter {
    InputWriter& out;

    DpAnswerWriter& Frame(ByteView data) {
        out.Byte(static_cast<uint8_t>(DpAnswerKind::Frame)).U16(static_cast<uint16_t>(data.size())).Put(data);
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
    DpAnswerWriter& ChipForged(ByteView answer, uint8_t responseCode, uint8_t len) {
        out.Byte(static_cast<uint8_t>(DpAnswerKind::ChipForged)).U16(static_cast<uint16_t>(answer.size())).Put(answer);
        out.Byte(responseCode).Byte(len);
        return *this;
    }
    DpAnswerWriter& IoError() {
        out.Byte(static_cast<uint8_t>(DpAnswerKind::IoError));
        return *this;
    }
};

}  // namespace zt::fuzz
