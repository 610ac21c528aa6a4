// Construction, opening and closing of RP readers.
#include "reader/reader_rp.h"

#include <memory>
#include <mutex>

#include "command/command.h"
#include "command/rp_codes.h"
#include "protocol/protocol_ztrp.h"
#include "reader/protocol_factory.h"
#include "reader/reader_impl.h"

namespace zt::reader {
namespace {

// The time-out for ordinary commands once a device has answered the probe;
// the transports combine it with the one the device information block carries.
constexpr uint32_t kOpenedTimeoutMs = 5500;

void enableSequenceCheck(protocol::Protocol* installed) {
    if (auto* rp = dynamic_cast<protocol::ProtocolZTRP*>(installed)) rp->sequenceCheck = 1;
}

}  // namespace

ReaderRP::ReaderRP(const std::string& port, const std::string& param) : Reader(port, param) {
    Impl().SetProtocol(MakeProtocol(protocol::kFamilyRP));
}

int32_t ReaderRP::Open() {
    ReaderImpl& impl = Impl();
    const int32_t reopened = impl.ReopenTransport(impl.ProtocolFamily(protocol::kFamilyRP));
    if (reopened < 0) return reopened;

    // The probe takes the reader lock itself, through Transceive.
    Bytes info;
    int32_t result = ReadDeviceInfo(info);

    std::lock_guard<std::recursive_mutex> guard(impl.Lock());
    readerimpl::ReaderBase& transport = *impl.Transport();
    switch (result) {
        case ResultOk:
            impl.paramsRead = true;
            enableSequenceCheck(impl.GetProtocol());
            transport.ApplyDeviceInfo(info);
            transport.SetTimeout(kOpenedTimeoutMs);
            break;
        case ErrTimeout:
            // Silence is what a reader of the other generation gives.
            transport.Close();
            result = ErrDeviceNotConnected;
            break;
        case ErrCommandUnsupported:
            // An older RP device without the information request.
            transport.SetTimeout(kOpenedTimeoutMs);
            result = ResultOk;
            break;
        default:
            transport.Close();
            break;
    }
    return result;
}

int32_t ReaderRP::Close() { return Impl().CloseTransport(); }

int32_t ReaderRP::ReadDeviceInfo(Bytes& info) {
    auto command = std::make_unique<command::Command>(command::rp::kReadDeviceInfo);
    const int32_t result = Transceive(*command);
    if (result >= 0) info = std::move(command->response);
    return result;
}

}  // namespace zt::reader
