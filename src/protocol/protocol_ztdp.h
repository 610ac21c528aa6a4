// The DP frame protocol of the older reader generation:
//   request: AA | code | n (BE16) | request bytes | XOR check
//   answer:  55 | status | m (BE16) | answer data | XOR check
// On USB every write and read moves one 254-byte packet; packets after the
// first of a frame start with a continuation byte.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "protocol/exchange_io.h"
#include "protocol/protocol.h"

namespace zt::reader::protocol {

class ProtocolZTDP : public Protocol {
public:
    int32_t Exchange(command::Command& command, readerimpl::ReaderBase& transport) override;
    uint32_t FamilyCode() const override { return kFamilyDP; }
    uint32_t FrameOverhead() const override { return 5; }
    // Listed statuses become their negative codes; any other non-zero status
    // comes back as its own positive value.
    int32_t MapStatus(uint32_t status) const override;

    // Answer bytes a serial exchange reads before it knows the length.
    int32_t headerLength = 4;
    // By address byte: the send-sequence bit (0x00 or 0x40) the next block
    // exchange with that seat carries in its PCB. Each card numbers its
    // blocks from 0 after its ATR: the bit flips after each block exchange
    // the device answered with status 0, and a successful reset or
    // power-down of the seat sets it to 0x00 again.
    std::array<uint8_t, 256> blockSequence{};
    // The version text the device answered when the reader opened: after an
    // exchange that ended early, the next one asks for the version and knows
    // the line is in step again when this text comes back. Empty until known.
    std::string knownVersion;

    // The reader was closed: what the line owed is no longer waited for.
    void ForgetLine();

private:
    // An answer the device may still send, for a command sent since the
    // line was last known to be in step.
    struct OwedAnswer {
        bool versionText = false;  // a version query: its answer is the known text
        // What the answer, should it come with status 0, does to the seat's
        // block numbering.
        bool block = false;
        bool restartsNumbering = false;
        uint8_t address = 0;
    };

    int32_t ExchangeOnce(command::Command& command, readerimpl::ReaderBase& transport, bool& refused);
    int32_t Resynchronise(readerimpl::ReaderBase& transport, bool usb);
    int32_t ReadOwnAnswer(readerimpl::ReaderBase& transport, bool usb, bool versionQuery, Bytes& answer);
    bool OwesOtherThanVersions() const;
    bool IsVersionAnswer(const Bytes& frame) const;
    std::optional<OwedAnswer> TakeOwed(const Bytes& frame);
    void Owe(OwedAnswer owed);
    OwedAnswer OwedFor(const command::Command& command, const Bytes& body, bool usb) const;
    void ApplyBlockSequence(Bytes& body) const;
    void FollowBlockSequence(const OwedAnswer& answered);
    void GiveUp(const OwedAnswer& owed);
    int32_t ReadSerialAnswer(readerimpl::ReaderBase& transport, const Budget& budget, Bytes& answer) const;

    LineState line_;
    // In the order the device sends them: it answers one command at a time
    // and in order, but an answer may be late without bound, or lost.
    std::deque<OwedAnswer> owed_;
    // By address byte: a block to that seat went unanswered, so whether its
    // card took it is not known.
    std::array<bool, 256> numberingUnknown_{};
};

}  // namespace zt::reader::protocol
