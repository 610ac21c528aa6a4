// The contactless front-end chip of a DP reader, answering the chip frames
// that the reader's tunnel command carries:
//   host to chip: 00 00 FF | LEN | LCS | D4 | command bytes | DCS
//   chip to host: the acknowledgement 00 00 FF 00 FF 00, then
//                 00 00 FF | LEN | LCS | D5 | command + 1 | answer bytes | DCS | 00
// LEN counts TFI and the bytes after it up to DCS; LEN + LCS and TFI + those
// bytes + DCS are 0 modulo 256. A frame that fails its checks is answered
// with the negative acknowledgement, a command the chip does not know with
// the error frame.
//
// Behind the chip sits at most one card in the field: a Mifare Classic card
// (activation and the Mifare commands of the data exchange) and, for a card
// that also speaks APDUs, a CPU card that answers the data exchanges once the
// chip has run RATS on the target. Not thread-safe: the DP device calls it
// under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "cpu_card.h"
#include "mifare_classic_card.h"

namespace zt::sim {

// Status bytes the chip starts a data-exchange or release answer with; the
// numbers are this model's choice.
namespace chipstatus {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kTargetSilent = 0x01;   // the card did not answer
inline constexpr uint8_t kCardRefused = 0x13;    // the card refused the command
inline constexpr uint8_t kAuthFailed = 0x14;
inline constexpr uint8_t kNoTarget = 0x27;       // no target activated
}  // namespace chipstatus

// Ways the chip can answer wrongly.
enum class ChipFault {
    Nack,               // the negative acknowledgement only
    ErrorFrame,         // the error frame only
    NoAck,              // the answer frame without the acknowledgement before it
    WrongResponseCode,  // the answer names another command
    BadLengthSum,       // LCS off by one
    BadSum,             // DCS off by one
    CutShort,           // DCS and postamble missing: LEN reaches past the answer
    Silent,             // nothing at all
    ExchangeStatus,     // a data exchange answers `status` instead of running
};

struct ChipFaultRule {
    ChipFault fault = ChipFault::Nack;
    // Only this front-end command (0x4A, 0x40, ...); any when empty.
    std::optional<uint8_t> command;
    int times = 1;  // negative: until cleared
    uint8_t status = chipstatus::kCardRefused;
};

struct DpFrontEndState {
    bool fieldOn = true;
    uint8_t parameters = 0x14;  // automatic ATR_RES and RATS
    bool targetActive = false;
    std::vector<Bytes> commands;  // the command bytes of every good chip frame
};

class DpFrontEnd {
public:
    void Place(std::shared_ptr<MifareClassicCard> card, std::shared_ptr<CpuCard> apduCard);
    bool HasCard() const { return card_ != nullptr; }
    void InjectFault(ChipFaultRule rule);
    void ClearFaults();
    const DpFrontEndState& State() const { return state_; }
    void ClearLog() { state_.commands.clear(); }

    // One chip frame in, what the chip sends back out.
    Bytes Handle(ByteView chipFrame);

private:
    using Handler = Bytes (DpFrontEnd::*)(ByteView parameters);
    struct Entry {
        uint8_t command;
        std::size_t minLength;  // parameter bytes after the command code
        Handler handler;
    };
    static const Entry kCommands[];

    std::optional<ChipFaultRule> takeFault(uint8_t command);
    Bytes answerWith(uint8_t command, const Bytes& answer, const std::optional<ChipFaultRule>& fault) const;

    Bytes listTarget(ByteView parameters);
    Bytes rfConfiguration(ByteView parameters);
    Bytes setParameters(ByteView parameters);
    Bytes release(ByteView parameters);
    Bytes dataExchange(ByteView parameters);
    Bytes mifareCommand(ByteView command);

    std::shared_ptr<MifareClassicCard> card_;
    std::shared_ptr<CpuCard> apduCard_;
    bool isoDep_ = false;  // RATS ran: data exchanges carry APDUs
    DpFrontEndState state_;
    std::vector<ChipFaultRule> faults_;
};

}  // namespace zt::sim
