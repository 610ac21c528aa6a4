// The DP frame protocol of the older reader generation:
//   request: AA | code | n (BE16) | request bytes | XOR check
//   answer:  55 | status | m (BE16) | answer data | XOR check
// On USB every write and read moves one 254-byte packet; packets after the
// first of a frame start with a continuation byte.
#pragma once

#include <array>
#include <cstdint>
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
    int32_t Resynchronise(readerimpl::ReaderBase& transport, bool usb);
    void ApplyBlockSequence(Bytes& body) const;
    void FollowBlockSequence(const command::Command& command, const Bytes& body, bool usb);
    int32_t SerialExchange(const Bytes& frame, readerimpl::ReaderBase& transport, Bytes& answer) const;
    int32_t UsbExchange(const Bytes& frame, readerimpl::ReaderBase& transport, Bytes& answer) const;

    LineState line_;
    // Version queries sent to resynchronise whose answers have not come.
    uint32_t unansweredQueries_ = 0;
};

}  // namespace zt::reader::protocol
