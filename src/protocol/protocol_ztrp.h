// The RP frame protocol: 0x02, length, code, sequence byte, request, XOR
// check byte, 0x03; optionally inside the encrypted envelope.
#pragma once

#include <cstdint>

#include "protocol/protocol.h"

namespace zt::reader::protocol {

class ProtocolZTRP : public Protocol {
public:
    ProtocolZTRP();

    int32_t Exchange(command::Command& command, readerimpl::ReaderBase& transport) override;
    uint32_t FrameOverhead() const override { return 8; }
    int32_t MapStatus(uint32_t status) const override;

    uint32_t headerLength = 3;
    // 1: every exchange goes over the encrypted channel.
    uint8_t encrypted = 0;
    // 1: each answer must echo the request's sequence byte.
    uint8_t sequenceCheck = 1;
    uint8_t sequence = 1;
};

}  // namespace zt::reader::protocol
