// RP communication settings: the device's baud rate, the transfer mode, and
// the configuration area, which is read and written in chunks that fit one
// frame.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "command/rp_codes.h"
#include "protocol/protocol_ztrp.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

// Rates the devices can switch to; 19200 is not among them.
constexpr std::array<uint32_t, 7> kDeviceBaudRates{1200, 2400, 4800, 9600, 38400, 57600, 115200};

constexpr uint32_t kLargestChunk = 1024;

struct ConfigWindow {
    uint32_t chunk = 0;
    uint32_t areaSize = 0;
};

// The transport's frame limit and area size, read under the reader lock.
int32_t configWindow(ReaderImpl& impl, ConfigWindow& window) {
    std::lock_guard<std::recursive_mutex> guard(impl.Lock());
    const readerimpl::ReaderBase* transport = impl.Transport();
    if (transport == nullptr || transport->IsOpen() == 0) return ErrPortNotOpen;
    const protocol::Protocol* protocol = impl.GetProtocol();
    if (protocol == nullptr) return ErrProtocolUnsupported;
    // A device that reports a frame limit below the overhead wraps around to
    // a huge number here, which the cap then bounds.
    window.chunk = std::min(transport->maxFrameLength - protocol->FrameOverhead(), kLargestChunk);
    window.areaSize = transport->configSize;
    // A frame with no room for data would never finish the transfer.
    if (window.chunk == 0) return ErrDataLength;
    return ResultOk;
}

// Written so that offset + length cannot wrap around.
bool insideArea(uint32_t offset, uint32_t length, uint32_t areaSize) {
    return offset < areaSize && length <= areaSize - offset;
}

Bytes chunkRequest(uint32_t offset, uint32_t length) {
    Bytes request;
    appendBe16(request, static_cast<uint16_t>(offset));
    appendBe16(request, static_cast<uint16_t>(length));
    return request;
}

}  // namespace

int32_t ReaderRP::SetBaud(uint32_t baud) {
    if (std::find(kDeviceBaudRates.begin(), kDeviceBaudRates.end(), baud) == kDeviceBaudRates.end())
        return ErrBaudRate;
    Bytes request;
    appendBe32(request, baud);
    return rpdevice::SendOnly(*this, rp::kSetBaud, std::move(request));
}

int32_t ReaderRP::ReadConfig(uint32_t offset, uint32_t length, Bytes& data) {
    ConfigWindow window;
    const int32_t ready = configWindow(Impl(), window);
    if (ready < 0) return ready;
    if (!insideArea(offset, length, window.areaSize)) return ErrAddressRange;

    Bytes collected;
    for (uint32_t done = 0; done < length;) {
        const uint32_t part = std::min(window.chunk, length - done);
        rpdevice::Answer answer = rpdevice::Send(*this, rp::kReadConfig, chunkRequest(offset + done, part));
        // More bytes than asked would overrun a caller's buffer sized for
        // the request; such an answer counts as a failed chunk.
        if (answer.result >= 0 && answer.data.size() > part) answer.result = ErrDataLength;
        if (answer.result < 0) {
            if (collected.empty()) return answer.result;
            break;
        }
        collected.insert(collected.end(), answer.data.begin(), answer.data.end());
        done += part;
    }
    data = std::move(collected);
    return static_cast<int32_t>(data.size());
}

int32_t ReaderRP::WriteConfig(uint32_t offset, const Bytes& data) {
    ConfigWindow window;
    const int32_t ready = configWindow(Impl(), window);
    if (ready < 0) return ready;
    if (data.size() > UINT32_MAX || !insideArea(offset, static_cast<uint32_t>(data.size()), window.areaSize))
        return ErrAddressRange;

    const auto length = static_cast<uint32_t>(data.size());
    for (uint32_t done = 0; done < length;) {
        const uint32_t part = std::min(window.chunk, length - done);
        Bytes request = chunkRequest(offset + done, part);
        request.insert(request.end(), data.begin() + done, data.begin() + done + part);
        const int32_t result = rpdevice::SendOnly(*this, rp::kWriteConfig, std::move(request));
        if (result < 0) return done != 0 ? static_cast<int32_t>(done) : result;
        done += part;
    }
    return ResultOk;
}

int32_t ReaderRP::SetTransferMode(uint8_t mode) {
    std::lock_guard<std::recursive_mutex> guard(Impl().Lock());
    if (!rpdevice::TransportIsOpen(Impl())) return ErrPortNotOpen;
    protocol::ProtocolZTRP* protocol = rpdevice::RpProtocol(Impl());
    if (protocol == nullptr) return ErrProtocolUnsupported;
    const uint8_t previous = protocol->encrypted;
    protocol->encrypted = mode;
    return previous;
}

}  // namespace zt::reader
