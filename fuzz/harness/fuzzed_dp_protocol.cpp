/*
 * Replaces the DP frame protocol with one that fills in a command's status and response straight
 * from the fuzz input, with no bytes crossing a transport. The factory hands out protocol objects
 * that hold no input of their own; each exchange looks up the shared attached pointer, which a
 * DpAnswers object sets for its lifetime. Installing the factory and attaching an input are
 * separate steps, and an exchange without an input times out.
 */
#include "fuzzed_dp_protocol.h"

#include <array>
#include <atomic>
#include <memory>
#include <numeric>

#include "command/command.h"
#include "command/dp_codes.h"
#include "common/result_codes.h"
#include "protocol/protocol.h"
#include "protocol/protocol_ztrp.h"
#include "reader/protocol_factory.h"

namespace zt::fuzz {
namespace {

namespace dp = reader::command::dp;

// Shared by every FuzzedDpProtocol, since the factory receives only a family number and has no
// input to pass on. The atomic covers the pointer alone, so the input must outlive any exchange
// that has loaded it.
std::atomic<FuzzInput*> attached{nullptr};

constexpr std::array<int32_t, 4> kFailures{ErrTimeout, ErrFrameFormat, ErrPortIo, ErrNoResponse};
constexpr uint8_t kLowestListedStatus = 80;
constexpr uint8_t kHighestListedStatus = 225;
// The tunnel request: address byte, four zero bytes, then the chip frame
// 00 00 FF LEN LCS D4 code ...
constexpr std::size_t kChipCommandAt = 11;
constexpr std::array<uint8_t, 6> kAcknowledgement{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr uint8_t kChipToHost = 0xD5;
// LEN is one byte and counts the frame identifier and the response code.
constexpr std::size_t kLargestChipAnswer = 0xFF - 2;

uint8_t negated(uint32_t sum) { return static_cast<uint8_t>(0x100 - (sum & 0xFF)); }

Bytes chipAnswer(uint8_t commandCode, ByteView answer) {
    Bytes body{kChipToHost, static_cast<uint8_t>(commandCode + 1)};
    body.insert(body.end(), answer.begin(), answer.end());
    Bytes frame(kAcknowledgement.begin(), kAcknowledgement.end());
    const auto len = static_cast<uint8_t>(body.size());
    frame.insert(frame.end(), {0x00, 0x00, 0xFF, len, negated(len)});
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(negated(std::accumulate(body.begin(), body.end(), 0u)));
    frame.push_back(0x00);
    return frame;
}

class FuzzedDpProtocol : public reader::protocol::Protocol {
public:
    int32_t Exchange(reader::command::Command& command, reader::readerimpl::ReaderBase&) override {
        FuzzInput* input = attached.load();
        if (input == nullptr) return ErrTimeout;
        const auto kind = static_cast<DpAnswerKind>(input->Byte() % kDpAnswerKinds);
        // A failure uses up just the kind byte and the selector, and leaves the command's status
        // and response untouched.
        if (kind == DpAnswerKind::Failure) return kFailures[input->Byte() % kFailures.size()];
        int32_t result = ResultOk;
        if (kind == DpAnswerKind::Status) {
            const uint8_t status = input->Byte();
            const bool listed = status >= kLowestListedStatus && status <= kHighestListedStatus;
            // Status 100 lies in the listed range and becomes -100, while 20 stays 20. The same
            // value is both stored in the command and returned, and the data that follows is still
            // read and delivered.
            result = listed ? -static_cast<int32_t>(status) : status;
            command.status = result;
        }
        Bytes data = input->Take(input->U16());
        if (kind == DpAnswerKind::Chip || kind == DpAnswerKind::Flipped) {
            // A request too short to hold a command code counts as code 0, so its answer carries
            // response code 1.
            const uint8_t code = command.request.size() > kChipCommandAt ? command.request[kChipCommandAt] : 0;
            if (data.size() > kLargestChipAnswer) data.resize(kLargestChipAnswer);
            data = chipAnswer(code, data);
            if (kind == DpAnswerKind::Flipped) {
                // The modulo is never by zero: even with no answer bytes the chip answer has 15,
                // made of 6 for the acknowledgement, 5 for the header, 2 for the body and 2 at the
                // end.
                const std::size_t at = input->U16() % data.size();
                const uint8_t mask = input->Byte();
                data[at] ^= mask == 0 ? 0x01 : mask;
            }
        }
        command.response = std::move(data);
        return result;
    }
    uint32_t FamilyCode() const override { return reader::protocol::kFamilyDP; }
    // An answer frame's 0x55, status, 16-bit length and check byte.
    uint32_t FrameOverhead() const override { return 5; }
    int32_t MapStatus(uint32_t status) const override { return -static_cast<int32_t>(status); }
};

}  // namespace

void InstallFuzzedDpProtocol() {
    // The static's initialiser runs once, even with concurrent callers, so later calls leave the
    // factory alone.
    static const bool installed = [] {
        reader::SetProtocolFactory([](int32_t family) -> std::unique_ptr<reader::protocol::Protocol> {
            if (family == reader::protocol::kFamilyDP) return std::make_unique<FuzzedDpProtocol>();
            return std::make_unique<reader::protocol::ProtocolZTRP>();
        });
        return true;
    }();
    (void)installed;
}

// Meant for one object at a time: a second one replaces the first one's input, and destroying
// either detaches whatever is attached instead of restoring the earlier input.
DpAnswers::DpAnswers(FuzzInput& input) { attached.store(&input); }
DpAnswers::~DpAnswers() { attached.store(nullptr); }

}  // namespace zt::fuzz
