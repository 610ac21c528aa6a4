// The hexadecimal text parsers: hexToBytes, parseHexText, the APDU text
// decoder and the conversion and DES exports that read hex text. The input
// is a length argument (16-bit) and then the text; every output is a buffer
// of exactly the size the conversion documents.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/hex.h"
#include "common/result_codes.h"
#include "harness/bounded.h"
#include "harness/fuzz_input.h"
#include "harness/seeds.h"
#include "reader/reader_rp_card_shared.h"
#include "ztReader.h"

namespace zt::fuzz {
namespace {

// Characters a caller's `length` covers: up to the zero byte, all of them for 0.
std::size_t charactersOf(const std::string& text, std::size_t length) {
    return length == 0 ? text.size() : std::min(length, text.size());
}

bool isHexDigit(char c) { return std::strchr("0123456789abcdefABCDEF", c) != nullptr && c != '\0'; }

// What the reading rule gives for `text`: every completed digit pair.
Bytes digitPairs(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (isHexDigit(c)) digits.push_back(c);
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

void checkHexToBytes(const std::string& text, std::size_t length) {
    // The caller of hexToBytes vouches for `length` characters.
    const std::size_t characters = charactersOf(text, length);
    Bounded<> out(characters / 2);
    const int32_t count = hexToBytes(text.c_str(), out.get(), length == 0 ? 0 : characters);
    out.CheckCount(count, "hexToBytes");
    const Bytes expected = digitPairs(text.substr(0, characters));
    Expect(count >= 0 && Bytes(out.get(), out.get() + count) == expected, "hexToBytes",
           "the bytes are not the text's digit pairs");
}

void checkParseHexText(const std::string& text) {
    Bytes bytes{0xEE};
    const int32_t result = parseHexText(text, bytes);
    if (result < 0) {
        Expect(bytes == Bytes{0xEE}, "parseHexText", "a failure changed the vector");
        return;
    }
    Expect(bytes.size() == text.size() / 2, "parseHexText", "the vector is not half the text long");
    Expect(static_cast<std::size_t>(result) <= bytes.size(), "parseHexText", "more bytes decoded than the vector holds");
}

// The decoder accepts hex digits and white space only, so what it decodes is
// what the reading rule reads from the same text.
void checkApduText(const std::string& text) {
    Bytes apdu;
    const int32_t result = reader::cardseq::DecodeApduText(text, apdu);
    if (result < 0) return;
    Expect(apdu == digitPairs(text), "DecodeApduText", "the APDU is not the text's digit pairs");
    Expect(result == static_cast<int32_t>(apdu.size()), "DecodeApduText", "the count is not the APDU's length");
}

void checkConversionExports(const std::string& text, uint16_t length) {
    const std::size_t characters = charactersOf(text, length);
    {
        Bounded<> out(characters / 2);
        out.CheckCount(HexToBin(text.c_str(), out.get(), length), "HexToBin");
    }
    if (length > 0) {
        Bounded<> out(characters / 2);
        out.CheckCount(asc_hex(text.c_str(), out.get(), length), "asc_hex");
    }
    {
        Bounded<> out(characters / 2);
        out.CheckCount(zt_ext_ascToHex(text.c_str(), length, out.get()), "zt_ext_ascToHex");
    }
    // Back to text and the same bytes again.
    const Bytes bytes(text.begin(), text.end());
    if (bytes.empty()) return;
    Bounded<char> hex(2 * bytes.size() + 1);
    hex.CheckText(BinToHex(bytes.data(), hex.get(), static_cast<uint32_t>(bytes.size())), "BinToHex");
    Bounded<> back(bytes.size());
    HexToBin(hex.get(), back.get(), 0);
    Expect(std::memcmp(back.get(), bytes.data(), bytes.size()) == 0, "BinToHex", "HexToBin does not give the bytes back");
}

// DES output is as long as its data: the text of half the data text's digits.
void checkDesHex(const std::string& text, uint16_t split) {
    const std::size_t at = split % (text.size() + 1);
    const std::string key = text.substr(0, at), data = text.substr(at);
    Bounded<char> out(data.size() + 1);
    const uint8_t mode = (split & 0x8000) != 0 ? 17 : 1;
    out.CheckText(ztEntrdes_HEX(mode, key.c_str(), data.c_str(), out.get()), "ztEntrdes_HEX");
}

std::vector<Seed> seeds() {
    const auto seed = [](uint16_t length, const std::string& text) {
        InputWriter in;
        in.U16(length).Put(Bytes(text.begin(), text.end()));
        return in.bytes;
    };
    return {
        {"plain-digits", seed(0, "00A4040008A000000003000000")},
        {"mixed-case-separators", seed(0, "de:ad be-EF\t0a")},
        {"odd-digit-count", seed(0, "123")},
        {"length-shorter-than-text", seed(5, "0123456789")},
        {"length-past-the-text", seed(200, "ABCD")},
        {"apdu-with-spaces", seed(0, " 00 84 00 00 08 ")},
        {"no-digits", seed(0, "xyz!")},
        {"des-key-and-block", seed(16, "0123456789ABCDEF0000000000000000")},
        {"triple-des-key-and-block", seed(0x8000 | 32, "0123456789ABCDEFFEDCBA98765432100000000000000000")},
    };
}

}  // namespace
}  // namespace zt::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt::fuzz::WriteSeedsWhenAsked(zt::fuzz::seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zt::fuzz::FuzzInput input(data, size);
    const uint16_t length = input.U16();
    const zt::Bytes rest = input.Take(size);
    // A caller's text ends at its zero byte.
    const std::string text(rest.begin(), std::find(rest.begin(), rest.end(), uint8_t{0}));
    zt::fuzz::checkHexToBytes(text, length);
    zt::fuzz::checkParseHexText(text);
    zt::fuzz::checkApduText(text);
    zt::fuzz::checkConversionExports(text, length);
    zt::fuzz::checkDesHex(text, length);
    return 0;
}
