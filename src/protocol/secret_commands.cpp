#include "protocol/secret_commands.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "command/rp_codes.h"

namespace zt::reader::protocol {
namespace {

namespace rp = command::rp;

constexpr uint32_t kRpSecretCodes[] = {
    rp::kPassGetInput,        rp::kPassGet,             rp::kKeyPadDownLoadMasterKey, rp::kKeyPadDownLoadWorkkey,
    rp::kGetRandom,           rp::kMifareAuth,          rp::kMifareLoadKey,           rp::kVerifyPassword4442,
    rp::kReadPassword4442,    rp::kChangePassword4442,  rp::kVerifyPassword4428,      rp::kReadPassword4428,
    rp::kChangePassword4428,
};

// DP command codes (the low byte of the command) whose frames always hold a
// secret: the PIN key download, the PIN answers of the reading, pad and
// prompt commands (the prompt command shares its code with the beeper, whose
// frames lose nothing by being masked), and the SLE4442 PSC commands.
constexpr uint8_t kDpPinKeyDownload = 0x03;
constexpr uint8_t kDpPinPadEntry = 0x40;
constexpr uint8_t kDpPinPrompt = 0xB4;
constexpr uint8_t kDpPinReading = 0xCC;
constexpr uint8_t kDpVerifyPassword = 0x64;
constexpr uint8_t kDpReadPassword4442 = 0x65;
constexpr uint8_t kDpChangePassword4442 = 0x66;
constexpr uint8_t kDpSecretCodes[] = {kDpPinKeyDownload, kDpPinPadEntry,      kDpPinPrompt,         kDpPinReading,
                                      kDpVerifyPassword, kDpReadPassword4442, kDpChangePassword4442};

// The tunnel carries a Mifare authentication, with its key, as a data
// exchange (40 01) whose card command is 60 or 61, after the five address
// bytes and the chip frame's head (00 00 FF LEN LCS D4).
constexpr uint8_t kDpTunnel = 0xF0;
constexpr std::size_t kTunnelFrontEndCommandAt = 11;
constexpr std::size_t kTunnelCardCommandAt = 13;
constexpr uint8_t kFrontEndDataExchange = 0x40;
constexpr uint8_t kCardAuthKeyA = 0x60;
constexpr uint8_t kCardAuthKeyB = 0x61;

// The SLE4428 keeps its PSC in the last two bytes of its memory, which the
// password read and change reach with the ordinary read and write.
constexpr uint8_t kDpRead = 0x61;
constexpr uint8_t kDpWrite = 0x60;
constexpr uint8_t kSle4428Module = 0x77;
constexpr std::size_t kAddressAt = 3;  // after M 00 00
constexpr std::size_t kReadLengthAt = 5;
constexpr uint32_t kSle4428PscAddress = 0x03FE;
constexpr uint32_t kSle4428PscEnd = 0x0400;

uint32_t be16(const Bytes& bytes, std::size_t at) { return uint32_t{bytes[at]} << 8 | bytes[at + 1]; }

bool tunnelCarriesKey(const Bytes& request) {
    return request.size() > kTunnelCardCommandAt && request[kTunnelFrontEndCommandAt] == kFrontEndDataExchange &&
           (request[kTunnelCardCommandAt] == kCardAuthKeyA || request[kTunnelCardCommandAt] == kCardAuthKeyB);
}

// Whether a read or write of the SLE4428 module touches the PSC bytes.
bool reachesSle4428Psc(uint8_t code, const Bytes& request) {
    if (request.size() < kAddressAt + 2 || request[0] != kSle4428Module) return false;
    const uint32_t start = be16(request, kAddressAt);
    uint32_t length = 0;
    if (code == kDpRead) {
        if (request.size() < kReadLengthAt + 2) return false;
        length = be16(request, kReadLengthAt);
    } else {
        length = static_cast<uint32_t>(request.size() - (kAddressAt + 2));
    }
    return start < kSle4428PscEnd && start + length > kSle4428PscAddress;
}

}  // namespace

bool RpCommandCarriesSecret(const command::Command& command) {
    return std::find(std::begin(kRpSecretCodes), std::end(kRpSecretCodes), command.code) != std::end(kRpSecretCodes);
}

bool DpCommandCarriesSecret(const command::Command& command) {
    const auto code = static_cast<uint8_t>(command.code);
    if (std::find(std::begin(kDpSecretCodes), std::end(kDpSecretCodes), code) != std::end(kDpSecretCodes))
        return true;
    if (code == kDpTunnel) return tunnelCarriesKey(command.request);
    if (code == kDpRead || code == kDpWrite) return reachesSle4428Psc(code, command.request);
    return false;
}

}  // namespace zt::reader::protocol
