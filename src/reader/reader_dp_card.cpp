// DP contact CPU cards and SAMs. The library runs the cards' block protocol
// itself: an APDU travels in a block (NAD, PCB, LEN, the APDU, LRC), and the
// frame protocol keeps the block's send-sequence bit. Seat 1 is the
// contactless card.
#include <utility>

#include "command/dp_codes.h"
#include "common/hex.h"
#include "reader/reader_dp.h"
#include "reader/reader_dp_support.h"
#include "reader/reader_rp_card_shared.h"

namespace zt::reader {
namespace {

namespace dp = command::dp;
using dpdevice::kContactlessSeat;

constexpr uint8_t kNad = 0x00;
constexpr uint8_t kPcb = 0x00;
constexpr std::size_t kLenAt = 2;
constexpr std::size_t kBlockHead = 3;      // NAD, PCB, LEN
constexpr std::size_t kBlockOverhead = 4;  // and the LRC
constexpr std::size_t kMostApduBytes = 255;  // LEN is one byte

Bytes seatRequest(uint8_t seat, ByteView more = {}) {
    return dpdevice::SeatRequest(dpdevice::DeviceSeat(seat), more);
}

Bytes blockOf(const Bytes& apdu) {
    Bytes block{kNad, kPcb, static_cast<uint8_t>(apdu.size())};
    block.insert(block.end(), apdu.begin(), apdu.end());
    block.push_back(xorOf(block));
    return block;
}

// A block without room for its head and LRC, or shorter than its LEN
// announces, is malformed.
bool isWholeBlock(const Bytes& block) {
    return block.size() >= kBlockOverhead && block[kLenAt] <= block.size() - kBlockOverhead;
}

// The information field of a card's answer block.
int32_t informationOf(const Bytes& block, Bytes& information) {
    if (!isWholeBlock(block)) return ErrFrameFormat;
    information.assign(block.begin() + kBlockHead, block.end() - 1);
    return ResultOk;
}

// The hexadecimal APDU text as the bytes its digit pairs give; characters
// between the digits are skipped and add no bytes.
int32_t commandHex(const std::string& apduHex, std::string& answerHex, const cardseq::ApduExchange& exchange) {
    Bytes apdu;
    const int32_t decoded = parseHexText(apduHex, apdu);
    if (decoded < 0) return decoded;
    apdu.resize(static_cast<std::size_t>(decoded));
    Bytes answer;
    const int32_t result = exchange(apdu, answer);
    if (result < 0) return result;
    return appendHexText(answer, answerHex);
}

}  // namespace

int32_t ReaderDP::SmartCardReset(uint8_t seat, Bytes& atr) {
    if (seat == kContactlessSeat) return ContactlessReset(atr);
    return dpdevice::Fetch(*this, dp::kSeatReset, seatRequest(seat), atr);
}

int32_t ReaderDP::SmartCardResetHexExt(uint8_t seat, std::string& atrHex) {
    return cardseq::ResetHexExt(*this, seat, atrHex);
}

int32_t ReaderDP::SmartCardCommand(uint8_t seat, const Bytes& apdu, Bytes& answer) {
    if (seat == kContactlessSeat) return ContactlessCommand(apdu, answer);
    if (apdu.size() > kMostApduBytes) return ErrDataLength;
    dpdevice::Answer sent = dpdevice::Send(*this, dp::kBlockExchange, seatRequest(seat, blockOf(apdu)));
    if (sent.result < 0 || sent.data.empty()) return sent.result;
    const int32_t unpacked = informationOf(sent.data, answer);
    return unpacked < 0 ? unpacked : sent.result;
}

int32_t ReaderDP::SmartCardCommandExt(uint8_t seat, const Bytes& apdu, Bytes& answer) {
    return cardseq::CommandExt(*this, seat, apdu, answer);
}

int32_t ReaderDP::SmartCardCommandHex(uint8_t seat, const std::string& apduHex, std::string& answerHex) {
    return commandHex(apduHex, answerHex, [this, seat](const Bytes& apdu, Bytes& answer) {
        return SmartCardCommand(seat, apdu, answer);
    });
}

int32_t ReaderDP::SmartCardCommandHexExt(uint8_t seat, const std::string& apduHex, std::string& answerHex) {
    return commandHex(apduHex, answerHex, [this, seat](const Bytes& apdu, Bytes& answer) {
        return SmartCardCommandExt(seat, apdu, answer);
    });
}

int32_t ReaderDP::SmartCardPowerDown(uint8_t seat) {
    if (seat == kContactlessSeat) return Halt();
    return dpdevice::SendOnly(*this, dp::kSeatPowerDown, seatRequest(seat));
}

int32_t ReaderDP::LegacySamPowerOn(uint8_t number) {
    return dpdevice::SendOnly(*this, dp::kTurnOn, dpdevice::SeatRequest(number));
}

// The caller parses the answer by its LEN: an answer that is no whole block,
// an empty one included, is refused rather than handed on as a success.
int32_t ReaderDP::LegacyBlockExchange(uint8_t number, const Bytes& block, Bytes& answer) {
    Bytes received;
    const int32_t result = dpdevice::Fetch(*this, dp::kBlockExchange, dpdevice::SeatRequest(number, block), received);
    if (result < 0) return result;
    if (!isWholeBlock(received)) return ErrFrameFormat;
    answer = std::move(received);
    return result;
}

}  // namespace zt::reader
