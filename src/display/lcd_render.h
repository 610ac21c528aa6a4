// Host-side rasteriser for reader LCDs: turns GB2312/ASCII text into dot data
// from the embedded 16x16 GB2312 and 8x16 ASCII fonts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"

namespace zt::display {

// A glyph is stored column by column, two bytes a column (rows 0-7, then rows
// 8-15), bit 0 the topmost dot of its byte.
constexpr std::size_t kAsciiGlyphBytes = 16;
constexpr std::size_t kGbGlyphBytes = 32;
constexpr std::size_t kCellBytes = 16;

// Text is read up to its first zero byte (or its end). Each printable ASCII byte
// (0x20-0x7E) is one character; any other byte must open a GB2312 pair (first byte
// 0xA1-0xF7, second 0xA1-0xFE). An empty text or any other byte sequence fails;
// on failure `out` is left as it was, on success it is replaced.

// Glyphs in the font's own layout: 16 bytes per ASCII, 32 per Chinese character.
bool RenderGlyphs(const std::string& text, Bytes& out);

// 8x16 cells in the page layout of DP readers: 16 bytes for every byte of text.
bool RenderCells(const std::string& text, Bytes& out);

// One 16-byte glyph slice (8 columns) into a cell: upper page (columns 0-7),
// then lower page, bit 7 the topmost dot of each byte.
std::array<uint8_t, kCellBytes> ReorderCell(std::span<const uint8_t, kCellBytes> glyph);

}  // namespace zt::display
