#include "reader/reader_rp_card_shared.h"


#include "common/hex.h"
#include "common/result_codes.h"

namespace zt::reader::cardseq {
namespace {

constexpr uint8_t kMoreDataAvailable = 0x61;  // SW1: SW2 bytes wait for GET RESPONSE
constexpr uint8_t kWrongLength = 0x6C;        // SW1: resend with Le = SW2

Bytes getResponse(uint8_t length) { return Bytes{0x00, 0xC0, 0x00, 0x00, length}; }

// Whether the APDU ends in an Le byte (ISO 7816-4 cases 2 and 4). Only then
// can the length a card asks for replace it; in cases 1 and 3 the last byte
// belongs to the header or to the data.
bool endsInLe(const Bytes& apdu) {
    if (apdu.size() == 5) return true;
    return apdu.size() > 5 && apdu.size() == std::size_t{apdu[4]} + 6;
}

// The APDU to send next for the answer's status word, or false when the
// answer is final.
bool nextApdu(const Bytes& answer, Bytes& apdu) {
    if (answer.size() < 2) return false;
    const uint8_t sw1 = answer[answer.size() - 2];
    const uint8_t sw2 = answer.back();
    if (sw1 == kMoreDataAvailable) {
        apdu = getResponse(sw2);
        return true;
    }
    if (sw1 == kWrongLength && endsInLe(apdu)) {
        apdu.back() = sw2;
        return true;
    }
    return false;
}

// Fixed ASCII sets: the <cctype> functions follow the host program's locale,
// under which bytes such as 0xA0 may count as white space.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int32_t ResetHexExt(Reader& reader, uint8_t seat, std::string& text) {
    Bytes record;
    const int32_t result = reader.SmartCardResetExt(seat, record);
    if (result < 0) return result;
    return appendHexText(record, text);
}

int32_t CommandExt(Reader& reader, uint8_t seat, const Bytes& apdu, Bytes& answer) {
    Bytes next = apdu;
    Bytes last;
    int32_t result = reader.SmartCardCommand(seat, next, last);
    for (int repetition = 0; result >= 0 && repetition < kMaxCommandRepetitions; ++repetition) {
        if (!nextApdu(last, next)) break;
        result = reader.SmartCardCommand(seat, next, last);
    }
    if (result < 0) return result;
    answer = std::move(last);
    return result;
}

int32_t DecodeApduText(const std::string& text, Bytes& apdu) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (isSpace(c)) continue;
        if (!isHexDigit(c)) return ErrParameter;
        digits.push_back(c);
    }
    if (digits.empty() || digits.size() % 2 != 0) return ErrParameter;
    Bytes decoded(digits.size() / 2);
    const int32_t count = hexToBytes(digits.data(), decoded.data(), digits.size());
    if (count <= 0) return ErrParameter;
    apdu = std::move(decoded);
    return count;
}

int32_t CommandHex(const std::string& apduHex, std::string& answerHex, const ApduExchange& exchange) {
    Bytes apdu;
    const int32_t decoded = DecodeApduText(apduHex, apdu);
    if (decoded < 0) return decoded;
    Bytes answer;
    const int32_t result = exchange(apdu, answer);
    if (result < 0) return result;
    return appendHexText(answer, answerHex);
}

}  // namespace zt::reader::cardseq
