/*
 * Takes a PIN structure apart, works out how many digits may be entered for it, and writes the
 * entered digits into its APDU template. DigitsAllowed and PlacePin both read the format bytes
 * through layoutOf, so the check and the writing use the same bit positions. PlacePin does not
 * check ranges itself: DigitsAllowed must first have accepted the same format, template and block
 * offset, and the digit count must lie in the range it returned. No state is kept between calls.
 */
#include "pin_block.h"

#include <algorithm>

#include "generation.h"

namespace zt::pcsc {
namespace {

constexpr std::size_t kApduHeader = 4;
constexpr std::size_t kDataAt = 5;  // after CLA INS P1 P2 Lc
constexpr std::size_t kMostLc = 255;

// Both structures, byte offsets of their fields.
struct Fields {
    std::size_t size;  // the header before abData
    std::size_t extraDigits;
    std::size_t validation;
    std::size_t dataLength;
};
constexpr Fields kVerifyFields{19, 5, 7, 15};
constexpr Fields kModifyFields{24, 7, 10, 20};
constexpr std::size_t kOffsetOld = 5;
constexpr std::size_t kOffsetNew = 6;
constexpr std::size_t kConfirmPin = 9;
constexpr uint8_t kConfirmNew = 0x01;
constexpr uint8_t kAskCurrent = 0x02;

enum class Coding : uint8_t { Binary = 0, Bcd = 1, Ascii = 2 };

// The format bytes taken apart, all positions in bits from the block's start.
struct Layout {
    Coding coding;
    std::size_t digitBits;
    std::size_t pinBit;
    bool rightJustified;
    std::size_t blockBytes;  // 0: the block is the PIN itself
    std::size_t lengthBits;  // 0: no length field
    std::size_t lengthBit;
};

std::optional<Layout> layoutOf(const PinFormat& format) {
    const auto coding = static_cast<uint8_t>(format.formatString & 0x03);
    // The two coding bits can also hold 3, which stands for none of the codings here.
    if (coding > static_cast<uint8_t>(Coding::Ascii)) return std::nullopt;
    Layout layout{};
    layout.coding = static_cast<Coding>(coding);
    layout.digitBits = layout.coding == Coding::Bcd ? 4 : 8;
    // Bit 7 selects the unit of the position. Format byte 0x89 is BCD, left-justified, with
    // position 1 in bytes, so the PIN starts at bit 8; 0x09 would start it at bit 1.
    layout.pinBit = ((format.formatString >> 3) & 0x0F) * ((format.formatString & 0x80) ? 8u : 1u);
    layout.rightJustified = (format.formatString & 0x04) != 0;
    layout.blockBytes = format.blockString & 0x0F;
    // The high half is the length field's width in bits, the low half the block size in bytes:
    // 0x48 means a 4-bit length field and an 8-byte block.
    layout.lengthBits = format.blockString >> 4;
    layout.lengthBit = (format.lengthFormat & 0x0F) * ((format.lengthFormat & 0x10) ? 8u : 1u);
    return layout;
}

// The template's Lc, or 0 for a bare header; empty when the template is
// neither a header, nor header, Lc and data, nor those and Le.
std::optional<std::size_t> dataLengthOf(ByteView apdu) {
    if (apdu.size() < kApduHeader) return std::nullopt;
    if (apdu.size() == kApduHeader) return 0;
    const std::size_t lc = apdu[kApduHeader];
    // The fifth byte is taken as Lc, so a header followed by a lone nonzero Le is refused.
    if (apdu.size() != kDataAt + lc && apdu.size() != kDataAt + lc + 1) return std::nullopt;
    return lc;
}

// The bits a PIN of `digits` and its length field reach in a variable block.
std::size_t variableBits(const Layout& layout, std::size_t digits) {
    const std::size_t pinEnd = layout.pinBit + digits * layout.digitBits;
    // The length field may lie before or behind the PIN, so the one that ends later decides the
    // size.
    return std::max(pinEnd, layout.lengthBits ? layout.lengthBit + layout.lengthBits : 0);
}

// Most significant bit first, as the positions count.
void writeBits(Bytes& bytes, std::size_t bit, std::size_t width, unsigned value) {
    for (std::size_t k = 0; k < width; ++k) {
        const std::size_t at = bit + k;
        const auto mask = static_cast<uint8_t>(0x80u >> (at % 8));
        // Zero bits are cleared as well as one bits set, because the target may hold 0xFF filler
        // or template bytes. Neighbouring bits stay: a 4-bit digit at bit 4 changes just the low
        // half of the first byte.
        if ((value >> (width - 1 - k)) & 1u) {
            bytes[at / 8] |= mask;
        } else {
            bytes[at / 8] &= static_cast<uint8_t>(~mask);
        }
    }
}

// Cuts or extends the data field to `dataLength` bytes (new bytes 0xFF, the
// filler of a PIN block) and sets Lc; a template's Le stays last.
void resizeData(Bytes& apdu, std::size_t dataLength) {
    // Lc and Le are read before the resizing below overwrites or cuts them. With `dataLength` 4,
    // the template 00 20 00 80 02 AA BB 00 becomes 00 20 00 80 04 AA BB FF FF 00.
    const std::size_t lc = apdu.size() > kApduHeader ? apdu[kApduHeader] : 0;
    const bool hasLe = apdu.size() == kDataAt + lc + 1;
    const uint8_t le = hasLe ? apdu.back() : 0;
    apdu.resize(std::min(apdu.size(), kDataAt + lc));
    // A bare header has no Lc byte yet; this makes room for it before it is set.
    apdu.resize(std::max<std::size_t>(apdu.size(), kDataAt));
    apdu[kApduHeader] = static_cast<uint8_t>(dataLength);
    apdu.resize(kDataAt + dataLength, 0xFF);
    if (hasLe) apdu.push_back(le);
}

PinFormat formatAt(ByteView s, const Fields& fields) {
    PinFormat format;
    // These offsets are common to both structures; those that differ come from `fields`. Nothing
    // is checked here, so templateOf must have accepted the structure first.
    format.timeoutSeconds = s[0];
    format.formatString = s[2];
    format.blockString = s[3];
    format.lengthFormat = s[4];
    // wPINMaxExtraDigit, little-endian 0xXXYY: the maximum first.
    format.maxDigits = s[fields.extraDigits];
    format.minDigits = s[fields.extraDigits + 1];
    format.entryValidation = s[fields.validation];
    return format;
}

std::optional<Bytes> templateOf(ByteView s, const Fields& fields) {
    // Has to come before the subtraction below, which would wrap around for a shorter structure.
    if (s.size() < fields.size) return std::nullopt;
    const uint32_t length = readLe32(s, fields.dataLength);
    if (length != s.size() - fields.size || length < kApduHeader || length > kShortApduIn) return std::nullopt;
    return Bytes(s.begin() + static_cast<std::ptrdiff_t>(fields.size), s.end());
}

}  // namespace

std::optional<PinVerify> ParsePinVerify(ByteView structure) {
    std::optional<Bytes> apdu = templateOf(structure, kVerifyFields);
    if (!apdu) return std::nullopt;
    return PinVerify{formatAt(structure, kVerifyFields), std::move(*apdu)};
}

std::optional<PinModify> ParsePinModify(ByteView structure) {
    std::optional<Bytes> apdu = templateOf(structure, kModifyFields);
    if (!apdu) return std::nullopt;
    PinModify modify;
    modify.format = formatAt(structure, kModifyFields);
    modify.offsetOld = structure[kOffsetOld];
    modify.offsetNew = structure[kOffsetNew];
    modify.confirmNew = (structure[kConfirmPin] & kConfirmNew) != 0;
    modify.askCurrent = (structure[kConfirmPin] & kAskCurrent) != 0;
    modify.apdu = std::move(*apdu);
    return modify;
}

std::optional<PadDigits> DigitsAllowed(const PinFormat& format, ByteView apdu, std::size_t blockAt, PadDigits pad,
                                       bool variable) {
    const std::optional<Layout> layout = layoutOf(format);
    const std::optional<std::size_t> dataLength = dataLengthOf(apdu);
    if (!layout || !dataLength || !(format.entryValidation & kValidateByOkKey)) return std::nullopt;
    // The range both sides accept: a format of 4 to 12 digits on a pad taking 1 to 8 gives 4 to 8.
    const PadDigits digits{std::max(format.minDigits, pad.fewest), std::min(format.maxDigits, pad.most)};
    if (digits.fewest > digits.most || digits.fewest == 0) return std::nullopt;
    // The largest count must fit the length field: 3 bits hold up to 7, so 8 >> 3 leaves 1 and the
    // format is refused.
    if (layout->lengthBits > 0 && digits.most >> layout->lengthBits) return std::nullopt;

    if (layout->blockBytes == 0) {
        if (!variable) return std::nullopt;
        // Rounded up to whole bytes, as PlacePin does: five BCD digits from bit 0 take 20 bits, so
        // 3 bytes. The sum with `blockAt` becomes Lc, which is one byte.
        const std::size_t bytes = (variableBits(*layout, digits.most) + 7) / 8;
        if (blockAt + bytes > kMostLc) return std::nullopt;
        return digits;
    }
    const std::size_t blockBits = layout->blockBytes * 8;
    if (apdu.size() == kApduHeader || blockAt + layout->blockBytes > *dataLength) return std::nullopt;
    // Applies to right-justified PINs too: it keeps the start that PlacePin counts back from the
    // block's end from falling below zero or before pinBit.
    if (layout->pinBit + digits.most * layout->digitBits > blockBits) return std::nullopt;
    if (layout->lengthBits > 0 && layout->lengthBit + layout->lengthBits > blockBits) return std::nullopt;
    return digits;
}

void PlacePin(const PinFormat& format, std::string_view digits, std::size_t blockAt, Bytes& apdu) {
    const std::optional<Layout> layout = layoutOf(format);
    if (!layout) return;
    const std::size_t count = digits.size();
    std::size_t first = layout->pinBit;
    if (layout->blockBytes == 0) {
        // Shaped before the PIN is written, so that no reallocation copies it.
        resizeData(apdu, blockAt + (variableBits(*layout, count) + 7) / 8);
    } else if (layout->rightJustified) {
        // Counted back from the block's end: six ASCII digits in an 8-byte block start at bit 64 -
        // 48 = 16. A block of size 0 fits its PIN, so it keeps the position from the format.
        first = layout->blockBytes * 8 - count * layout->digitBits;
    }
    // `blockAt` counts from the first data byte, so the five bytes before it are added: offset 0
    // is bit 40 of the APDU.
    const std::size_t blockBit = (kDataAt + blockAt) * 8;
    // Digit 5 is written as 0x35 in ASCII, as 0x05 in binary and as the half byte 5 in BCD.
    const unsigned base = layout->coding == Coding::Ascii ? '0' : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned digit = static_cast<unsigned>(digits[i] - '0');
        writeBits(apdu, blockBit + first + i * layout->digitBits, layout->digitBits, base + digit);
    }
    // The field holds the number of digits, not of bytes.
    if (layout->lengthBits > 0)
        writeBits(apdu, blockBit + layout->lengthBit, layout->lengthBits, static_cast<unsigned>(count));
}

}  // namespace zt::pcsc
