/*
 * Converts between UTF-8 and UTF-16 one code point at a time, with a char32_t as the step between
 * the two forms. Decoding is strict and gives up at the first malformed sequence, while encoding
 * replaces what it cannot express and goes on.
 */
#include "utf.h"

#include <cstdint>

namespace cardapi3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The first byte of a sequence: its bits under `mask` are `value`, the
// others carry the code point.
struct Lead {
    unsigned char mask;
    unsigned char value;
    int continuation;
    char32_t smallest;  // shorter forms of a code point are not UTF-8
};

constexpr Lead kLeads[] = {
    {0x80, 0x00, 0, 0},
    {0xE0, 0xC0, 1, 0x80},
    {0xF0, 0xE0, 2, 0x800},
    {0xF8, 0xF0, 3, 0x10000},
};

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendUtf16(char32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // U+1F600 leaves 0xF600 here, whose upper bits give 0xD83D and whose lower ten bits give
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const Lead* lead = nullptr;
        for (const Lead& candidate : kLeads)
            if ((byte & candidate.mask) == candidate.value) lead = &candidate;
        // A stray continuation byte matches no lead. The length test keeps text[i + k] below
        // inside the text when a sequence is cut off at the end.
        if (lead == nullptr || text.size() - i <= static_cast<std::size_t>(lead->continuation)) return std::nullopt;
        // Keeps the payload bits of the lead: E9 95 BF starts with 9, becomes 0x255 and ends as
        // 0x957F.
        char32_t c = byte & ~lead->mask & 0xFF;
        for (int k = 1; k <= lead->continuation; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (next & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 that a two-byte form must reach, and is refused as
        // overlong.
        if (c < lead->smallest || c > 0x10FFFF || isSurrogate(c)) return std::nullopt;
        appendUtf16(c, out);
        i += 1 + lead->continuation;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        // A high surrogate counts only with a low one right after it; the pair then uses up two
        // units.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isSurrogate(c)) {
            c = kReplacement;
        }
        appendUtf8(c, out);
    }
    return out;
}

}  // namespace cardapi3
