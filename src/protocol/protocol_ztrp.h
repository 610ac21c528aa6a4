// The RP frame protocol: 0x02, length, code, sequence byte, request, XOR
// check byte, 0x03; optionally inside the encrypted envelope.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "protocol/exchange_io.h"
#include "protocol/protocol.h"

namespace zt::reader::protocol {

class ProtocolZTRP : public Protocol {
public:
    ProtocolZTRP();

    // Sends the command plain, or over the encrypted channel when `encrypted`
    // is set or the command is one that always travels encrypted.
    int32_t Exchange(command::Command& command, readerimpl::ReaderBase& transport) override;
    uint32_t FrameOverhead() const override { return 8; }
    int32_t MapStatus(uint32_t status) const override;

    uint32_t headerLength = 3;
    // 1: every exchange goes over the encrypted channel.
    uint8_t encrypted = 0;
    // 1: each answer must echo the request's sequence byte.
    uint8_t sequenceCheck = 1;
    // Carried by the next request, never 0; advances with every exchange
    // that reached the line, answered or not.
    uint8_t sequence = 1;

private:
    int32_t PlainExchange(command::Command& command, readerimpl::ReaderBase& transport);
    int32_t EncryptedExchange(command::Command& command, readerimpl::ReaderBase& transport);
    void AdvanceSequence();
    // Reads frames until one echoes `sentSequence`, within one time-out.
    int32_t ReadAnswerTo(uint8_t sentSequence, readerimpl::ReaderBase& transport, Bytes& frame);
    // Reads one answer frame whole and checks its form and check byte;
    // after a frame `passedOver`, from the next start byte.
    int32_t ReadAnswerFrame(readerimpl::ReaderBase& transport, const Budget& budget, bool passedOver, Bytes& frame);
    int32_t StoreAnswer(command::Command& command, uint16_t status, Bytes data) const;
    uint8_t SequenceByteFor(uint32_t code) const;

    LineState line_;
};

}  // namespace zt::reader::protocol
