#include "reader/create_reader.h"

#include "reader/reader_dp.h"
#include "reader/reader_impl.h"
#include "reader/reader_rp.h"

namespace zt::reader {
namespace {

// What an RP probe answers when the device is of the older generation: a USB
// product announcing the DP family, or a serial device silent to RP frames.
bool mayBeOlderGeneration(int32_t result) {
    return result == ErrProtocolUnsupported || result == ErrDeviceNotConnected;
}

}  // namespace

int32_t CreateReader(const std::string& port, const std::string& param, std::unique_ptr<Reader>& reader) {
    reader.reset();
    auto rp = std::make_unique<ReaderRP>(port, param);
    const int32_t rpResult = rp->Open();
    if (rpResult == ResultOk) {
        reader = std::move(rp);
        return ResultOk;
    }
    // The RP reader releases its transport before the DP reader opens the same port.
    rp.reset();
    if (!mayBeOlderGeneration(rpResult)) return rpResult;

    auto dp = std::make_unique<ReaderDP>(port, param);
    // A build without the older generation's frame protocol cannot ask; the
    // RP probe's answer is then the truth about the device.
    if (dp->Impl().GetProtocol() == nullptr) return rpResult;
    const int32_t dpResult = dp->Open();
    if (dpResult == ResultOk) reader = std::move(dp);
    return dpResult;
}

}  // namespace zt::reader
