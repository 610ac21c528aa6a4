// Provisioning writes: serial number, remark and device information block.
// The devices accept them only over the encrypted channel, whatever transfer
// mode the application chose.
#include <utility>

#include "command/rp_codes.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

constexpr std::size_t kSerialNumberLength = 16;
constexpr std::size_t kDeviceInfoTextLength = 16;
// The remark's length travels in one byte.
constexpr std::size_t kLongestRemark = 255;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Without the RP protocol there is no channel to switch on, and these
// commands must never go out in the clear.
int32_t sendEncrypted(Reader& reader, uint32_t code, Bytes request) {
    protocol::ProtocolZTRP* protocol = rpdevice::RpProtocol(reader.Impl());
    if (protocol == nullptr) return ErrProtocolUnsupported;
    rpdevice::EncryptedForOneCommand channel(reader.Impl(), *protocol);
    return rpdevice::SendOnly(reader, code, std::move(request));
}

}  // namespace

int32_t ReaderRP::WriteSerialNumber(const std::string& serial) {
    if (serial.size() != kSerialNumberLength) return ErrDataLength;
    return sendEncrypted(*this, rp::kWriteSerialNumber, bytesOf(serial));
}

int32_t ReaderRP::WriteRemark(const std::string& remark) {
    if (remark.size() > kLongestRemark) return ErrDataLength;
    Bytes request{rp::kRemarkWrite};
    if (!remark.empty()) {
        request.push_back(static_cast<uint8_t>(remark.size()));
        request.insert(request.end(), remark.begin(), remark.end());
    }
    return sendEncrypted(*this, rp::kRemark, std::move(request));
}

int32_t ReaderRP::WriteDeviceInfo(std::string info) {
    if (info.size() != kDeviceInfoTextLength) return ErrParameter;
    return sendEncrypted(*this, rp::kWriteDeviceInfo, bytesOf(info));
}

}  // namespace zt::reader
