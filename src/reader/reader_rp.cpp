// Construction, opening and closing of RP readers.
#include "reader/reader_rp.h"

#include <mutex>

#include "command/rp_codes.h"
#include "protocol/protocol_ztrp.h"
#include "reader/protocol_factory.h"
#include "reader/reader_impl.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

// The time-out for ordinary commands once a device has answered the probe;
// the transports combine it with the one the device information block carries.
constexpr uint32_t kOpenedTimeoutMs = 5500;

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
            if (protocol::ProtocolZTRP* rp = rpdevice::RpProtocol(impl)) rp->sequenceCheck = 1;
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
    return rpdevice::Fetch(*this, command::rp::kReadDeviceInfo, {}, info);
}

}  // namespace zt::reader
