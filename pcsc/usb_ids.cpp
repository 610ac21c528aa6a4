#include "usb_ids.h"

#include <cstdlib>
#include <string>

#include "platform/hid.h"
#include "platform/text.h"
#include "reader/reader_impl.h"
#include "readerimpl/usb_enumeration.h"

namespace zt::pcsc {
namespace {

constexpr std::size_t kUsbPrefix = 3;  // "USB"

// The reader's number among the attached ones, 0 when the port has none.
long numberOf(const std::string& port) {
    if (port.size() <= kUsbPrefix) return 0;
    return std::strtol(port.c_str() + kUsbPrefix, nullptr, 10);
}

}  // namespace

std::optional<UsbIds> UsbIdsOf(const reader::Reader& device) {
    const reader::ReaderImpl& impl = device.Impl();
    const reader::readerimpl::ReaderBase* transport = impl.Transport();
    if (transport == nullptr || transport->GetTransportType() != reader::readerimpl::kTransportUsb) return std::nullopt;
    const long wanted = numberOf(impl.Port());
    const std::string& serial = impl.Param();
    long number = 0;
    std::optional<UsbIds> ids;
    reader::readerimpl::WalkUsbCandidates(*platform::CurrentHidBackend(), [&](reader::readerimpl::UsbCandidate& candidate) {
        ++number;
        const bool found = wanted > 0 ? number == wanted
                                      : serial.empty() || platform::WideToAnsi(candidate.serial) == serial;
        if (found) ids = UsbIds{candidate.id->vendorId, candidate.id->productId};
        return found;
    });
    return ids;
}

}  // namespace zt::pcsc
