#include "display/lcd_render.h"

#include <utility>

#include "display/font_tables.h"

namespace zt::display {
namespace {

bool isPrintableAscii(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
bool isGbByte(uint8_t b) { return b >= kGbFirstByte && b <= kGbLastByte; }

// The text ends at its first zero byte, like the C strings applications pass in.
std::size_t textLength(const std::string& text) {
    const std::size_t zero = text.find('\0');
    return zero == std::string::npos ? text.size() : zero;
}

uint8_t byteAt(const std::string& text, std::size_t at, std::size_t length) {
    // The partner of a last lead byte is the terminating zero, which never pairs.
    return at < length ? static_cast<uint8_t>(text[at]) : 0;
}

uint8_t reverseBits(uint8_t b) {
    b = static_cast<uint8_t>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
    b = static_cast<uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
    b = static_cast<uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
    return b;
}

// Walks the text and hands every glyph to `emit`; false at the first byte sequence
// that is neither printable ASCII nor a GB2312 pair with a font row.
template <typename Emit>
bool scanText(const std::string& text, Emit&& emit) {
    const std::size_t length = textLength(text);
    if (length == 0) return false;
    for (std::size_t at = 0; at < length;) {
        const uint8_t b = byteAt(text, at, length);
        if (isPrintableAscii(b)) {
            emit(AsciiGlyph(b));
            at += 1;
            continue;
        }
        const uint8_t second = byteAt(text, at + 1, length);
        if (!isGbByte(b) || b > kGbLastRowByte || !isGbByte(second)) return false;
        emit(Gb2312Glyph(b, second));
        at += 2;
    }
    return true;
}

void appendCell(Bytes& out, std::span<const uint8_t, kCellBytes> slice) {
    const auto cell = ReorderCell(slice);
    out.insert(out.end(), cell.begin(), cell.end());
}

}  // namespace

std::array<uint8_t, kCellBytes> ReorderCell(std::span<const uint8_t, kCellBytes> glyph) {
    std::array<uint8_t, kCellBytes> cell{};
    for (std::size_t column = 0; column < 8; ++column) {
        cell[column] = reverseBits(glyph[column * 2]);
        cell[8 + column] = reverseBits(glyph[column * 2 + 1]);
    }
    return cell;
}

bool RenderGlyphs(const std::string& text, Bytes& out) {
    Bytes result;
    const bool ok = scanText(text, [&result](auto glyph) { result.insert(result.end(), glyph.begin(), glyph.end()); });
    if (!ok) return false;
    out = std::move(result);
    return true;
}

bool RenderCells(const std::string& text, Bytes& out) {
    Bytes result;
    result.reserve(textLength(text) * kCellBytes);
    const bool ok = scanText(text, [&result](auto glyph) {
        // An ASCII glyph is one cell, a Chinese glyph its left then its right half.
        for (std::size_t half = 0; half < glyph.size(); half += kCellBytes)
            appendCell(result, glyph.subspan(half).template first<kCellBytes>());
    });
    if (!ok) return false;
    out = std::move(result);
    return true;
}

}  // namespace zt::display
