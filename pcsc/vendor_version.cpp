/*
 * Packs the first dotted number of a text into one DWORD, so "DP V2.3.15" gives 0x0203000F.
 * Missing parts stay 0.
 */
#include "vendor_version.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zt::pcsc {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Field {
    uint32_t most;
    unsigned shift;
};
constexpr std::array<Field, 3> kFields{{{0xFF, 24}, {0xFF, 16}, {0xFFFF, 0}}};

}  // namespace

uint32_t VendorVersionDword(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && !isDigit(text[at])) ++at;
    uint32_t dword = 0;
    for (const Field& field : kFields) {
        if (at >= text.size() || !isDigit(text[at])) break;
        uint32_t part = 0;
        // Capping at each digit also keeps a long run of digits from overflowing: at most 65535 *
        // 10 + 9 is computed.
        for (; at < text.size() && isDigit(text[at]); ++at)
            part = std::min<uint32_t>(field.most, part * 10 + static_cast<uint32_t>(text[at] - '0'));
        dword |= part << field.shift;
        // A dot counts only with a digit behind it.
        if (at + 1 >= text.size() || text[at] != '.' || !isDigit(text[at + 1])) break;
        ++at;
    }
    return dword;
}

}  // namespace zt::pcsc
