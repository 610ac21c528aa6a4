// RP contact CPU cards and SAMs: reset, APDU exchange, power-down. The seat
// rides in the high byte of the command code.
#include <cstddef>

#include "command/rp_codes.h"
#include "common/result_codes.h"
#include "reader/reader_rp.h"
#include "reader/reader_rp_device_support.h"
#include "reader/reader_rp_card_shared.h"

namespace zt::reader {
namespace {

namespace rp = command::rp;

// Reset record: one byte, n, n bytes, m, then the m bytes of the ATR.
// Answers the ATR's offset, or ErrFrameFormat when the record is shorter
// than the lengths it announces.
int32_t atrOffsetIn(const Bytes& record, std::size_t& atrLength) {
    if (record.size() < 3) return ErrFrameFormat;
    const std::size_t skipped = record[1];
    const std::size_t lengthAt = 2 + skipped;
    if (record.size() <= lengthAt) return ErrFrameFormat;
    atrLength = record[lengthAt];
    const std::size_t atrAt = lengthAt + 1;
    if (record.size() - atrAt < atrLength) return ErrFrameFormat;
    return static_cast<int32_t>(atrAt);
}

// ISO 7816-4 cases 1 and 2 (header, optional Le) or 3 and 4 (Lc data,
// optional Le); anything else the device would misread.
bool apduLengthFits(const Bytes& apdu) {
    if (apdu.size() == 4 || apdu.size() == 5) return true;
    if (apdu.size() < 6) return false;
    const std::size_t lc = apdu[4];
    return apdu.size() == lc + 5 || apdu.size() == lc + 6;
}

}  // namespace

int32_t ReaderRP::SmartCardResetExt(uint8_t seat, Bytes& atr) {
    const int32_t result = rpdevice::Fetch(*this, rp::seatCode(rp::kSmartCardReset, seat), {}, atr);
    if (result < 0) return result;
    return rpdevice::CountOf(atr);
}

int32_t ReaderRP::SmartCardReset(uint8_t seat, Bytes& atr) {
    Bytes record;
    const int32_t result = SmartCardResetExt(seat, record);
    if (result < 0) return result;
    std::size_t atrLength = 0;
    const int32_t atrAt = atrOffsetIn(record, atrLength);
    if (atrAt < 0) return atrAt;
    atr.assign(record.begin() + atrAt, record.begin() + atrAt + static_cast<std::ptrdiff_t>(atrLength));
    return static_cast<int32_t>(atrLength);
}

int32_t ReaderRP::SmartCardResetHexExt(uint8_t seat, std::string& atrHex) {
    return cardseq::ResetHexExt(*this, seat, atrHex);
}

int32_t ReaderRP::SmartCardCommand(uint8_t seat, const Bytes& apdu, Bytes& answer) {
    if (!apduLengthFits(apdu)) return ErrParameter;
    const int32_t result = rpdevice::Fetch(*this, rp::seatCode(rp::kSmartCardCommand, seat), apdu, answer);
    if (result < 0) return result;
    return rpdevice::CountOf(answer);
}

int32_t ReaderRP::SmartCardCommandExt(uint8_t seat, const Bytes& apdu, Bytes& answer) {
    return cardseq::CommandExt(*this, seat, apdu, answer);
}

int32_t ReaderRP::SmartCardCommandHex(uint8_t seat, const std::string& apduHex, std::string& answerHex) {
    return cardseq::CommandHex(apduHex, answerHex, [this, seat](const Bytes& apdu, Bytes& answer) {
        return SmartCardCommand(seat, apdu, answer);
    });
}

int32_t ReaderRP::SmartCardCommandHexExt(uint8_t seat, const std::string& apduHex, std::string& answerHex) {
    return cardseq::CommandHex(apduHex, answerHex, [this, seat](const Bytes& apdu, Bytes& answer) {
        return SmartCardCommandExt(seat, apdu, answer);
    });
}

int32_t ReaderRP::SmartCardPowerDown(uint8_t seat) {
    return rpdevice::SendOnly(*this, rp::seatCode(rp::kSmartCardPowerDown, seat));
}

}  // namespace zt::reader
