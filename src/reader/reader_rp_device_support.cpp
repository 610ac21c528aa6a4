/*
 * Runs single device commands through the reader's Transceive, with Send doing the exchange and
 * SendOnly and Fetch passing on part of its Answer. The two scope objects change a setting and
 * undo it in their destructors, so the exchange must run while they live.
 */
#include "reader/reader_rp_device_support.h"

#include <memory>
#include <utility>

#include "command/command.h"
#include "protocol/protocol_ztrp.h"

namespace zt::reader::rpdevice {

Answer Send(Reader& reader, uint32_t code, Bytes request) {
    auto command = std::make_unique<command::Command>(code, std::move(request));
    const int32_t result = reader.Transceive(*command);
    return {result, std::move(command->response)};
}

int32_t SendOnly(Reader& reader, uint32_t code, Bytes request) {
    return Send(reader, code, std::move(request)).result;
}

int32_t Fetch(Reader& reader, uint32_t code, Bytes request, Bytes& answer) {
    Answer sent = Send(reader, code, std::move(request));
    if (sent.result >= 0) answer = std::move(sent.data);
    return sent.result;
}

bool TransportIsOpen(ReaderImpl& impl) {
    std::lock_guard<std::recursive_mutex> guard(impl.Lock());
    const readerimpl::ReaderBase* transport = impl.Transport();
    return transport != nullptr && transport->IsOpen() != 0;
}

protocol::ProtocolZTRP* RpProtocol(ReaderImpl& impl) {
    // Gives null also when no protocol is installed; takes no lock itself.
    return dynamic_cast<protocol::ProtocolZTRP*>(impl.GetProtocol());
}

namespace {

// 10 seconds become 10500 ms, 0 still leaves 500 ms.
uint32_t userWaitMs(uint8_t seconds) { return uint32_t{seconds} * 1000u + 500u; }

}  // namespace

// guard_ is declared first, so the lock is already held when saved_ is read.
UserWaitTimeout::UserWaitTimeout(ReaderImpl& impl, uint8_t seconds)
    : guard_(impl.Lock()), transport_(*impl.Transport()), saved_(transport_.TimeoutInForce()) {
    transport_.SetTimeout(userWaitMs(seconds));
}

// Runs before guard_ is destroyed, hence still under the lock.
UserWaitTimeout::~UserWaitTimeout() { transport_.SetTimeout(saved_); }

EncryptedForOneCommand::EncryptedForOneCommand(ReaderImpl& impl, protocol::ProtocolZTRP& protocol)
    : guard_(impl.Lock()), protocol_(protocol), saved_(protocol.encrypted) {
    protocol_.encrypted = 1;
}

// Puts back the saved mode, not 0, so a channel that was already on stays on.
EncryptedForOneCommand::~EncryptedForOneCommand() { protocol_.encrypted = saved_; }

}  // namespace zt::reader::rpdevice
