/*
 * Checks the rendering of text into dot bytes for the display against two characters drawn by hand
 * as rows of dots. Helpers turn those drawings into the font's column order and into the display's
 * page order, so the expected bytes come from the drawings and not from the table under test. The
 * tests begin with the table's offsets, go on to single characters, the reordering of one cell and
 * mixed text, and end with texts that must be refused without touching the output.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "display/font_tables.h"
#include "display/lcd_render.h"

namespace zt::display {
namespace {

using Rows = std::array<const char*, 16>;

// Dots copied by hand from unifont.hex: U+0041 and U+6B22 (GB2312 BB B6).
const Rows kLetterA = {
    "........", "........", "........", "........", "...##...", "..#..#..", "..#..#..", ".#....#.",
    ".#....#.", ".######.", ".#....#.", ".#....#.", ".#....#.", ".#....#.", "........", "........",
};
// Sixteen dots wide, so it fills two cells of eight columns, where the letter fills one.
const Rows kHuan = {
    "........#.......", "........#.......", "######..#.......", ".....#..######..",
    ".....#.#.....#..", ".#..#..#....#...", "..#.#.#..#......", "...#.#...#......",
    "...#.....#......", "..#.#...#.#.....", "..#..#..#.#.....", ".#...#.#...#....",
    "#......#...#....", "......#.....#...", ".....#.......#..", "....#.........#.",
};

// `x` must stay below the width of the drawing: the rows of the letter hold 8 dots, those of the
// other character 16.
bool dot(const Rows& rows, std::size_t x, std::size_t y) { return rows[y][x] == '#'; }

// Font layout: column-major, upper byte then lower byte, bit 0 the topmost dot.
Bytes glyphOf(const Rows& rows, std::size_t width) {
    Bytes g(width * 2, 0);
    // Column 1 of the letter has dots in rows 7 to 13: row 7 gives 0x80 in g[2], rows 8 to 13 give
    // 0x3F in g[3].
    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t y = 0; y < 16; ++y)
            if (dot(rows, x, y)) g[x * 2 + y / 8] |= static_cast<uint8_t>(1u << (y % 8));
    return g;
}

// Cell layout of columns [first, first + 8): upper page, lower page, bit 7 the topmost dot.
Bytes cellOf(const Rows& rows, std::size_t first) {
    Bytes c(16, 0);
    // The same column 1 of the letter becomes 0x01 in c[1] and 0xFC in c[9]: the pages lie 8 bytes
    // apart and the bits run the other way.
    for (std::size_t x = 0; x < 8; ++x)
        for (std::size_t y = 0; y < 16; ++y)
            if (dot(rows, first + x, y)) c[(y / 8) * 8 + x] |= static_cast<uint8_t>(0x80u >> (y % 8));
    return c;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kHuanText = "\xBB\xB6";

TEST(LcdRenderTest, TableHasBothFontsAtTheirOffsets) {
    // 87 rows of 94 characters at 32 bytes make 261696, where the 8-dot font starts; its 256
    // characters at 16 bytes add 4096.
    EXPECT_EQ(sizeof(kLcdFontTable), 265792u);
    const auto table = LcdFontTable();
    const Bytes a = glyphOf(kLetterA, 8);
    EXPECT_EQ(Bytes(table.begin() + 261696 + 0x41 * 16, table.begin() + 261696 + 0x42 * 16), a);
    // Row 26, column 21: (26 * 94 + 21) * 32 = 78880.
    const std::size_t huan = ((0xBB - 0xA1) * 94 + (0xB6 - 0xA1)) * 32;
    EXPECT_EQ(Bytes(table.begin() + huan, table.begin() + huan + 32), glyphOf(kHuan, 16));

    Bytes out;
    ASSERT_TRUE(RenderGlyphs("\xB0\xA1", out));
    // Row 15, column 0: 15 * 94 * 32 = 45120.
    EXPECT_EQ(out, Bytes(table.begin() + 45120, table.begin() + 45120 + 32));
    EXPECT_NE(out, Bytes(32, 0));  // a real character, so the slot must not be blank
}

TEST(LcdRenderTest, GlyphsAreTheUnifontDots) {
    Bytes out{0xEE, 0xEE};  // replaced, not appended to
    ASSERT_TRUE(RenderGlyphs("A", out));
    EXPECT_EQ(out, glyphOf(kLetterA, 8));

    ASSERT_TRUE(RenderGlyphs(kHuanText, out));
    EXPECT_EQ(out, glyphOf(kHuan, 16));
}

TEST(LcdRenderTest, CellsAreTheDotsInPageLayout) {
    Bytes out{0xEE};
    ASSERT_TRUE(RenderCells("A", out));
    EXPECT_EQ(out, cellOf(kLetterA, 0));

    ASSERT_TRUE(RenderCells(kHuanText, out));
    EXPECT_EQ(out, concat(cellOf(kHuan, 0), cellOf(kHuan, 8)));
}

TEST(LcdRenderTest, ReorderSplitsPagesAndFlipsBitOrder) {
    // Column 0: dots at the very top and the very bottom; column 7: rows 1 and 9.
    std::array<uint8_t, 16> glyph{};
    // Even bytes hold rows 0 to 7 and odd bytes rows 8 to 15 of a column, so 0x80 in byte 1 is row
    // 15 and must come out as 0x01 in byte 8.
    glyph[0] = 0x01;
    glyph[1] = 0x80;
    glyph[14] = 0x02;
    glyph[15] = 0x02;
    glyph[6] = 0x0F;  // column 3, rows 0-3
    std::array<uint8_t, 16> expected{};
    expected[0] = 0x80;
    expected[8] = 0x01;
    expected[7] = 0x40;
    expected[15] = 0x40;
    expected[3] = 0xF0;
    EXPECT_EQ(ReorderCell(glyph), expected);
}

TEST(LcdRenderTest, MixedTextKeepsOrderAndOneCellPerByte) {
    const std::string text = "Z&T" + kHuanText;
    Bytes glyphs, cells;
    ASSERT_TRUE(RenderGlyphs(text, glyphs));
    ASSERT_TRUE(RenderCells(text, cells));
    // Both come to 80 bytes, so the sizes alone would not tell the two layouts apart.
    ASSERT_EQ(glyphs.size(), 3 * 16 + 32u);
    ASSERT_EQ(cells.size(), 5 * 16u);

    Bytes expectGlyphs, expectCells, part;
    for (const std::string one : {"Z", "&", "T", kHuanText.c_str()}) {
        ASSERT_TRUE(RenderGlyphs(one, part));
        expectGlyphs = concat(expectGlyphs, part);
        ASSERT_TRUE(RenderCells(one, part));
        expectCells = concat(expectCells, part);
    }
    EXPECT_EQ(glyphs, expectGlyphs);
    EXPECT_EQ(cells, expectCells);
    EXPECT_EQ(Bytes(cells.end() - 32, cells.end()), concat(cellOf(kHuan, 0), cellOf(kHuan, 8)));
}

TEST(LcdRenderTest, NothingAfterTheFirstZeroByteCounts) {
    Bytes out;
    // The explicit length keeps the bytes after the zero in the string; the line feed among them
    // would be refused if it were looked at.
    ASSERT_TRUE(RenderGlyphs(std::string("A\0\xFF\x0A", 4), out));
    EXPECT_EQ(out, glyphOf(kLetterA, 8));
    ASSERT_TRUE(RenderCells(std::string("A\0B", 3), out));
    EXPECT_EQ(out, cellOf(kLetterA, 0));
}

TEST(LcdRenderTest, RejectedTextsLeaveOutputUnchanged) {
    // Strings with a zero inside are built with their length, or they would end at that zero. The
    // last case starts with a good pair, so output written before the whole text is checked would
    // show.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"zero first", std::string("\0A", 2)},
        {"line feed", "\x0A"},
        {"tab inside", "A\tB"},
        {"DEL", "\x7F"},
        {"lone lead byte", "\xB0"},
        {"lead byte before the terminator", std::string("\xB0\0\xA1", 3)},
        {"lead byte after text", "AB\xB0"},
        {"0x80 lead", "\x80\xA1"},
        {"0xA0 lead", "\xA0\xA1"},
        {"row 0xF8", "\xF8\xA1"},
        {"row 0xFE", "\xFE\xFE"},
        {"ASCII second byte", "\xB0\x41"},
        {"0xA0 second byte", "\xB0\xA0"},
        {"0xFF second byte", "\xB0\xFF"},
        {"bad pair after a good one", "\xB0\xA1\xB0\x0A"},
    };
    const Bytes sentinel{0x5A, 0xA5, 0x01};
    for (const auto& [name, text] : cases) {
        // Refilled for each text; both renderers share it, as the first must leave it as it was.
        Bytes out = sentinel;
        EXPECT_FALSE(RenderGlyphs(text, out)) << name;
        EXPECT_EQ(out, sentinel) << name;
        EXPECT_FALSE(RenderCells(text, out)) << name;
        EXPECT_EQ(out, sentinel) << name;
    }
}

}  // namespace
}  // namespace zt::display
