/*
 * Hands out fixed-size views into the one font table, so no glyph is copied.
 */
#include "display/font_tables.h"

namespace zt::display {

std::span<const uint8_t, kLcdFontTableBytes> LcdFontTable() {
    return std::span<const uint8_t, kLcdFontTableBytes>(kLcdFontTable, kLcdFontTableBytes);
}

std::span<const uint8_t, 16> AsciiGlyph(uint8_t c) {
    return std::span<const uint8_t, 16>(kLcdFontTable + kGbFontBytes + std::size_t{c} * 16, 16);
}

std::span<const uint8_t, 32> Gb2312Glyph(uint8_t b1, uint8_t b2) {
    // Pair 0xB0 0xA1 is row 15, column 0: glyph 15 * 94 = 1410, byte 45120.
    const std::size_t index = std::size_t(b1 - kGbFirstByte) * kGbColumns + std::size_t(b2 - kGbFirstByte);
    return std::span<const uint8_t, 32>(kLcdFontTable + index * 32, 32);
}

}  // namespace zt::display
