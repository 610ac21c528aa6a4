// Hexadecimal conversions, number copies and block check characters: exports
// that need no reader.
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "common/bytes.h"
#include "common/hex.h"
#include "common/result_codes.h"
#include "platform/export_alias.h"
#include "ztReader.h"

namespace {

using zt::Bytes;

// Largest byte count whose hex character count still fits the result type.
template <typename Result>
constexpr std::size_t kMaxHexBytes = std::numeric_limits<Result>::max() / 2;

// The text a caller hands over: `length` characters, or up to the zero byte
// when `length` is 0. A zero byte always ends it, so a length beyond the end
// of the text never reads past it.
std::size_t textLength(const char* text, std::size_t length) {
    if (length == 0) return std::strlen(text);
    // The search covers at most `length` characters. For the text "AB" passed with length 10, it
    // stops at the zero byte at index 2 and the result is 2; with length 1 it finds no zero byte
    // and the result stays 1.
    const void* end = std::memchr(text, '\0', length);
    return end == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(end) - text);
}

// Copies the text because parseHexText takes a std::string. `text` must not be null, so the
// exports check the pointer before they call this.
std::string callerText(const char* text, std::size_t length) {
    return std::string(text, textLength(text, length));
}

// The written count doubles as the index of the terminator. Three bytes become 6 characters with
// the zero byte at index 6, so a terminated output needs room for 7.
int32_t writeHex(const uint8_t* data, char* hexText, std::size_t length, bool terminate) {
    const int32_t written = zt::bytesToHex(data, hexText, length);
    if (terminate) hexText[written] = '\0';
    return written;
}

// Decodes `text` into `data`: length / 2 bytes, zero-filled after the
// decoded ones; the count of decoded bytes or the failure of parseHexText.
int32_t decodeHexInto(const std::string& text, uint8_t* data) {
    // Decoding goes through a local vector, so a failed parse leaves the caller's buffer
    // untouched.
    Bytes bytes;
    const int32_t decoded = zt::parseHexText(text, bytes);
    if (decoded < 0) return decoded;
    // Copies the whole vector and not just the decoded count, which is how the zero fill reaches
    // the caller. The target must therefore hold length / 2 bytes even when fewer were decoded.
    std::memcpy(data, bytes.data(), bytes.size());
    return decoded;
}

// Writes sizeof(T) bytes, lowest first, whatever the byte order of the host: 0x12345678 becomes 78
// 56 34 12. The callers pass unsigned types, so the shift brings in zeros.
template <typename T>
void storeLittleEndian(T value, uint8_t* bytes) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(value);
        // A 16-bit value is promoted to int by the shift, hence the cast back to T.
        value = static_cast<T>(value >> 8);
    }
}

// The sign test comes before the cast, since a negative length would turn into a huge size. For a
// length of 0 or less `data` is never looked at and may be null.
uint8_t xorOfRange(int16_t length, const uint8_t* data) {
    return length <= 0 ? 0 : zt::xorOf(zt::ByteView(data, static_cast<std::size_t>(length)));
}

}  // namespace

extern "C" int32_t BinToHex(const uint8_t* data, char* hexText, uint32_t length) {
    try {
        // The limit is 2147483647 / 2 = 1073741823 bytes, whose 2147483646 characters still fit
        // the int32_t answer. The length is tested before the pointers, so an empty request with
        // null pointers answers ErrDataLength.
        if (length == 0 || length > kMaxHexBytes<int32_t>) return zt::ErrDataLength;
        if (data == nullptr || hexText == nullptr) return zt::ErrParameter;
        return writeHex(data, hexText, length, true);
    } catch (...) {
        return zt::ErrParameter;
    }
}

extern "C" int16_t hex_asc(const uint8_t* data, char* hexText, int32_t length) {
    try {
        // The int16_t answer limits the input to 32767 / 2 = 16383 bytes, or 32766 characters. The
        // sign is tested first, so the cast to std::size_t only sees positive values.
        if (length <= 0 || static_cast<std::size_t>(length) > kMaxHexBytes<int16_t>) return zt::ErrDataLength;
        if (data == nullptr || hexText == nullptr) return zt::ErrParameter;
        return static_cast<int16_t>(writeHex(data, hexText, static_cast<std::size_t>(length), true));
    } catch (...) {
        return zt::ErrParameter;
    }
}

// Differs from BinToHex in three ways: no zero byte is appended, success answers ResultOk instead
// of the character count, and a length of 0 succeeds even with null pointers.
extern "C" int32_t zt_ext_hexToAsc(const uint8_t* data, uint32_t length, char* hexText) {
    try {
        if (length == 0) return zt::ResultOk;
        if (data == nullptr || hexText == nullptr) return zt::ErrParameter;
        writeHex(data, hexText, length, false);
        return zt::ResultOk;
    } catch (...) {
        return zt::ErrParameter;
    }
}

// A length of 0 is valid here and means the text runs to its zero byte. The answer is the count of
// decoded bytes or the negative code from the parser.
extern "C" int32_t HexToBin(const char* hexText, uint8_t* data, uint32_t length) {
    try {
        if (hexText == nullptr || data == nullptr) return zt::ErrParameter;
        return decodeHexInto(callerText(hexText, length), data);
    } catch (...) {
        return zt::ErrParameter;
    }
}

// Unlike HexToBin, this refuses a length of 0, so the caller must give a positive limit.
extern "C" int16_t asc_hex(const char* hexText, uint8_t* data, int32_t length) {
    try {
        if (length <= 0) return zt::ErrDataLength;
        if (hexText == nullptr || data == nullptr) return zt::ErrParameter;
        const std::string text = callerText(hexText, static_cast<std::size_t>(length));
        // Tests the text as cut at its zero byte, so a large `length` with a short text passes.
        // 65534 characters give 32767 bytes, which still fit the answer; 65536 give 32768 and are
        // refused before anything is written.
        if (text.size() / 2 > static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) {
            return zt::ErrDataLength;
        }
        return static_cast<int16_t>(decodeHexInto(text, data));
    } catch (...) {
        return zt::ErrParameter;
    }
}

// Decodes straight into the caller's buffer, without the temporary vector of decodeHexInto, and
// answers ResultOk instead of a byte count. An empty text leaves `data` as it was.
extern "C" int32_t zt_ext_ascToHex(const char* hexText, uint32_t length, uint8_t* data) {
    try {
        if (hexText == nullptr || data == nullptr) return zt::ErrParameter;
        const std::size_t characters = textLength(hexText, length);
        if (characters > 0) zt::hexToBytes(hexText, data, characters);
        return zt::ResultOk;
    } catch (...) {
        return zt::ErrParameter;
    }
}

extern "C" int16_t asc_asc(const uint8_t* source, uint8_t* target, int32_t length) {
    try {
        if (length < 0) return zt::ErrDataLength;
        if (length == 0) return zt::ResultOk;
        if (source == nullptr || target == nullptr) return zt::ErrParameter;
        // memmove lets source and target overlap, which memcpy would not. The negative lengths are
        // gone by now, so the cast keeps the value.
        std::memmove(target, source, static_cast<std::size_t>(length));
        return zt::ResultOk;
    } catch (...) {
        return zt::ErrParameter;
    }
}

// ---- number copies: little-endian byte arrays ------------------------------

extern "C" int16_t float_uchar(float value, uint8_t* bytes) {
    if (bytes == nullptr) return zt::ErrParameter;
    // bit_cast takes over the bit pattern without converting the number: 1.0f is 0x3F800000 and is
    // stored as 00 00 80 3F.
    storeLittleEndian(std::bit_cast<uint32_t>(value), bytes);
    return zt::ResultOk;
}

// Also exported as uchar_long: both copy 4 bytes into the caller's variable,
// whatever its type; the alias is declared with the integer pointer type.
extern "C" int16_t uchar_float(const uint8_t* bytes, float* value) {
    if (bytes == nullptr || value == nullptr) return zt::ErrParameter;
    // The bytes are copied in host order, so this reverses float_uchar on a little-endian host.
    // memcpy also accepts a `bytes` pointer that is not aligned for a float.
    std::memcpy(static_cast<void*>(value), bytes, 4);
    return zt::ResultOk;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wattribute-alias"
#pragma GCC diagnostic ignored "-Wmissing-attributes"
ZT_EXPORT_ALIAS(uchar_long, uchar_float)
#pragma GCC diagnostic pop

extern "C" int16_t long_uchar(int32_t value, uint8_t* bytes) {
    if (bytes == nullptr) return zt::ErrParameter;
    // The cast to unsigned keeps the two's complement bits: -2 becomes 0xFFFFFFFE and is stored as
    // FE FF FF FF.
    storeLittleEndian(static_cast<uint32_t>(value), bytes);
    return zt::ResultOk;
}

extern "C" int16_t short_uchar(int16_t value, uint8_t* bytes) {
    if (bytes == nullptr) return zt::ErrParameter;
    storeLittleEndian(static_cast<uint16_t>(value), bytes);
    return zt::ResultOk;
}

extern "C" int16_t uchar_short(const uint8_t* bytes, int16_t* value) {
    if (bytes == nullptr || value == nullptr) return zt::ErrParameter;
    // Fills both bytes of the value in host order, the counterpart of short_uchar on a
    // little-endian host; `bytes` needs no alignment.
    std::memcpy(value, bytes, 2);
    return zt::ResultOk;
}

// ---- block check characters -------------------------------------------------

extern "C" uint8_t cr_bcc(int16_t length, const uint8_t* data) {
    // A null pointer answers 0 for every length, the same value an empty range gives.
    if (data == nullptr) return 0;
    return xorOfRange(length, data);
}

// The range must include the check character itself: XOR over the data and its own check character
// is 0. For 01 02 03, 01 ^ 02 = 03 and 03 ^ 03 = 0, so the answer is 0.
extern "C" uint8_t ck_bcc(int16_t length, const uint8_t* data) {
    // A null pointer is an error only when there are bytes to check. The cast keeps the low 8 bits
    // of the result code, so callers see an unsigned byte and not a negative number.
    if (length > 0 && data == nullptr) return static_cast<uint8_t>(zt::ErrParameter);
    return xorOfRange(length, data) == 0 ? 0 : static_cast<uint8_t>(zt::ErrFrameFormat);
}

// Answers the low 8 bits of ErrCommandUnsupported for every call; the parameters are unnamed
// because neither is read.
extern "C" uint8_t comm_bcc(int16_t, const uint8_t*) {
    return static_cast<uint8_t>(zt::ErrCommandUnsupported);
}
