// The DP frame protocol of the older reader generation:
//   request: AA | code | n (BE16) | request bytes | XOR check
//   answer:  55 | status | m (BE16) | answer data | XOR check
// On USB every write and read moves one 254-byte packet; packets after the
// first of a frame start with a continuation byte.
#pragma once

#include <cstdint>

#include "common/bytes.h"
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
    // Carried in the PCB of the next block exchange (0x00 or 0x40); flips
    // after each block exchange the device answered with status 0.
    uint8_t blockSequence = 0x00;

private:
    void ApplyBlockSequence(Bytes& body) const;
    int32_t SerialExchange(const Bytes& frame, readerimpl::ReaderBase& transport, Bytes& answer) const;
    int32_t UsbExchange(const Bytes& frame, readerimpl::ReaderBase& transport, Bytes& answer) const;
};

}  // namespace zt::reader::protocol
