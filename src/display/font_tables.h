// The LCD fonts carried by the library: the GB2312 16x16 font (rows 0xA1-0xF7,
// 94 glyphs a row, 32 bytes a glyph) followed by the ASCII 8x16 font (256 glyphs,
// 16 bytes a glyph). The table itself is generated into the build from
// src/display/fonts/lcd_fonts.bin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zt::display {

constexpr uint8_t kGbFirstByte = 0xA1;
constexpr uint8_t kGbLastRowByte = 0xF7;
constexpr uint8_t kGbLastByte = 0xFE;
constexpr std::size_t kGbRows = kGbLastRowByte - kGbFirstByte + 1;   // 87
constexpr std::size_t kGbColumns = kGbLastByte - kGbFirstByte + 1;   // 94
constexpr std::size_t kGbFontBytes = kGbRows * kGbColumns * 32;
constexpr std::size_t kAsciiFontBytes = 256 * 16;
constexpr std::size_t kLcdFontTableBytes = kGbFontBytes + kAsciiFontBytes;

extern const uint8_t kLcdFontTable[kLcdFontTableBytes];

// The whole table, for callers that need it as one block.
std::span<const uint8_t, kLcdFontTableBytes> LcdFontTable();

// Glyph of an ASCII byte (any value: the table has 256 entries).
std::span<const uint8_t, 16> AsciiGlyph(uint8_t c);

// Glyph of a GB2312 pair; the caller has checked b1 in 0xA1-0xF7, b2 in 0xA1-0xFE.
std::span<const uint8_t, 32> Gb2312Glyph(uint8_t b1, uint8_t b2);

}  // namespace zt::display
