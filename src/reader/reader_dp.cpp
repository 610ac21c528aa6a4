// Construction, opening and closing of DP readers.
#include "reader/reader_dp.h"

#include <mutex>

#include "protocol/protocol_ztdp.h"
#include "reader/protocol_factory.h"
#include "reader/reader_dp_support.h"
#include "reader/reader_impl.h"

namespace zt::reader {
namespace {

constexpr uint32_t kOpenedTimeoutMs = 5500;

// These devices cannot report their parameters: time-out 5500 ms, largest
// frame 1024 bytes, configuration area 2048 bytes.
const Bytes kFixedDeviceInfo = {0x15, 0x7C, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00,
                                0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

protocol::ProtocolZTDP* dpProtocol(ReaderImpl& impl) {
    return dynamic_cast<protocol::ProtocolZTDP*>(impl.GetProtocol());
}

}  // namespace

ReaderDP::ReaderDP(const std::string& port, const std::string& param) : Reader(port, param) {
    ReaderImpl& impl = Impl();
    impl.SetProtocol(MakeProtocol(protocol::kFamilyDP));
    if (readerimpl::ReaderBase* transport = impl.Transport()) {
        transport->protocolFamily = protocol::kFamilyDP;
        transport->ApplyDeviceInfo(kFixedDeviceInfo);
    }
}

int32_t ReaderDP::Open() {
    ReaderImpl& impl = Impl();
    const int32_t reopened = impl.ReopenTransport(impl.ProtocolFamily(protocol::kFamilyDP));
    if (reopened < 0) return reopened;

    // The version request is the probe; it takes the reader lock itself.
    std::string version;
    int32_t result = GetHardwareVer(version);

    std::lock_guard<std::recursive_mutex> guard(impl.Lock());
    readerimpl::ReaderBase& transport = *impl.Transport();
    if (result == ResultOk) {
        transport.SetTimeout(kOpenedTimeoutMs);
        if (protocol::ProtocolZTDP* dp = dpProtocol(impl)) dp->knownVersion = version;
        return result;
    }
    transport.Close();
    if (result == ErrTimeout) return ErrDeviceNotConnected;
    // An unlisted status is a positive number: opened without a version,
    // it would count as success for a reader that is then not registered.
    return dpdevice::UnlessUnwritten(result);
}

// A closed port drops what the device sends; answers it still owed are not
// waited for after the next open.
int32_t ReaderDP::Close() {
    ReaderImpl& impl = Impl();
    std::lock_guard<std::recursive_mutex> guard(impl.Lock());
    if (protocol::ProtocolZTDP* dp = dpProtocol(impl)) dp->ForgetLine();
    return impl.CloseTransport();
}

}  // namespace zt::reader
