#include "protocol/secret_commands.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "command/dp_codes.h"
#include "command/rp_codes.h"
#include "protocol/dp_tunnel.h"

namespace zt::reader::protocol {
namespace {

namespace dp = command::dp;
namespace rp = command::rp;

constexpr uint32_t kRpSecretCodes[] = {
    rp::kPassGetInput,        rp::kPassGet,             rp::kKeyPadDownLoadMasterKey, rp::kKeyPadDownLoadWorkkey,
    rp::kGetRandom,           rp::kMifareAuth,          rp::kMifareLoadKey,           rp::kVerifyPassword4442,
    rp::kReadPassword4442,    rp::kChangePassword4442,  rp::kVerifyPassword4428,      rp::kReadPassword4428,
    rp::kChangePassword4428,
};

// DP commands whose frames always hold a secret: the PIN key download, the
// PIN answers of the reading, pad and prompt commands (the prompt command
// shares its code with the beeper, whose frames lose nothing by being
// masked), and the PSC commands.
constexpr uint32_t kDpSecretCodes[] = {dp::kPinKeyDownload,    dp::kPinPadEntry,      dp::kBeep,
                                       dp::kPinRead,           dp::kVerifyPassword,   dp::kReadPassword4442,
                                       dp::kChangePassword4442};

// The tunnel carries a Mifare authentication, with its key, as a data
// exchange (40 01) whose card command is 60 or 61, after the five address
// bytes and the chip frame's head.
constexpr std::size_t kTunnelFrontEndCommandAt = dp::kUnitHeadSize + kChipFrameHeadSize;
constexpr std::size_t kTunnelCardCommandAt = kTunnelFrontEndCommandAt + 2;

// The SLE4428 keeps its PSC in the last two bytes of its memory, which the
// password read and change reach with the ordinary read and write, and
// which the reads and writes with protection bits reach as well.
constexpr std::size_t kAddressAt = 3;  // after M 00 00
constexpr std::size_t kLengthFieldAt = 5;
constexpr std::size_t kLengthFieldEnd = kLengthFieldAt + 2;
constexpr uint32_t kSle4428PscAddress = 0x03FE;
constexpr uint32_t kSle4428PscEnd = 0x0400;

// How a request of the SLE4428 module says how many bytes it reaches.
enum class Extent {
    LengthField,         // A16 L16
    DataAfterAddress,    // A16, then the data
    LengthFieldAndData,  // A16 L16, then the data
};

struct Sle4428Access {
    uint32_t code;
    Extent extent;
};

constexpr Sle4428Access kSle4428Accesses[] = {
    {dp::kMemoryRead, Extent::LengthField},          {dp::kMemoryWrite, Extent::DataAfterAddress},
    {dp::kPReadData4428, Extent::LengthField},       {dp::kPWrite4428, Extent::DataAfterAddress},
    {dp::kPWriteData4428, Extent::LengthFieldAndData},
};

bool tunnelCarriesKey(const Bytes& request) {
    return request.size() > kTunnelCardCommandAt && request[kTunnelFrontEndCommandAt] == kFrontEndDataExchange &&
           (request[kTunnelCardCommandAt] == dp::kMifareAuthKeyA || request[kTunnelCardCommandAt] == dp::kMifareAuthKeyB);
}

// The bytes a request reaches from its address on; a length field the
// request is too short for reaches nothing. The data of a write with a
// length field counts as well, whatever the field says.
uint32_t extentOf(Extent extent, const Bytes& request) {
    const uint32_t data = static_cast<uint32_t>(request.size() - (kAddressAt + 2));
    if (extent == Extent::DataAfterAddress) return data;
    if (request.size() < kLengthFieldEnd) return 0;
    const uint32_t field = readBe16(request, kLengthFieldAt);
    if (extent == Extent::LengthField) return field;
    return std::max(field, static_cast<uint32_t>(request.size() - kLengthFieldEnd));
}

// Whether a read or write of the SLE4428 module touches the PSC bytes.
bool reachesSle4428Psc(const Sle4428Access& access, const Bytes& request) {
    if (request.size() < kAddressAt + 2 || request[0] != dp::kSle4428Unit) return false;
    const uint32_t start = readBe16(request, kAddressAt);
    const uint32_t length = extentOf(access.extent, request);
    return start < kSle4428PscEnd && start + length > kSle4428PscAddress;
}

}  // namespace

bool RpCommandCarriesSecret(const command::Command& command) {
    return std::find(std::begin(kRpSecretCodes), std::end(kRpSecretCodes), command.code) != std::end(kRpSecretCodes);
}

bool DpCommandCarriesSecret(const command::Command& command) {
    const uint32_t code = command.code & 0xFF;  // the frame carries the low byte
    if (std::find(std::begin(kDpSecretCodes), std::end(kDpSecretCodes), code) != std::end(kDpSecretCodes))
        return true;
    if (code == dp::kTunnel) return tunnelCarriesKey(command.request);
    for (const Sle4428Access& access : kSle4428Accesses)
        if (access.code == code) return reachesSle4428Psc(access, command.request);
    return false;
}

}  // namespace zt::reader::protocol
