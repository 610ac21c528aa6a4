/*
 * Converts between bytes and hexadecimal text. Two raw-buffer routines do the work and return 0
 * when nothing was converted; the container versions size the storage, call them and turn that 0
 * into an error code.
 */
#include "common/hex.h"

#include <cstring>

#include "common/result_codes.h"

namespace zt {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int nibbleOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Writes two uppercase digits per byte and no terminating zero, so the target needs room for 2 *
// count characters.
int32_t bytesToHex(const uint8_t* source, char* target, std::size_t count) {
    if (source == nullptr || target == nullptr || count == 0) return 0;
    for (std::size_t i = 0; i < count; ++i) {
        target[2 * i] = kDigits[source[i] >> 4];
        target[2 * i + 1] = kDigits[source[i] & 0x0F];
    }
    return static_cast<int32_t>(2 * count);
}

int32_t hexToBytes(const char* text, uint8_t* target, std::size_t length) {
    if (text == nullptr || target == nullptr) return 0;
    if (length == 0) length = std::strlen(text);
    int32_t stored = 0;
    int high = -1;
    for (std::size_t i = 0; i < length; ++i) {
        const int nibble = nibbleOf(text[i]);
        // Separators are skipped even inside a pair, and a last unpaired digit is dropped: "1 2-3"
        // stores 0x12 and returns 1.
        if (nibble < 0) continue;
        if (high < 0) {
            high = nibble;
        } else {
            target[stored++] = static_cast<uint8_t>((high << 4) | nibble);
            high = -1;
        }
    }
    return stored;
}

int32_t appendHexText(const Bytes& bytes, std::string& text) {
    if (bytes.empty()) return ErrDataLength;
    const std::size_t start = text.size();
    text.resize(start + 2 * bytes.size());
    const int32_t written = bytesToHex(bytes.data(), text.data() + start, bytes.size());
    if (written == 0) {
        // Takes the added room back, so a failure leaves the caller's earlier text unchanged.
        text.resize(start);
        return ErrParameter;
    }
    return written;
}

int32_t parseHexText(const std::string& text, Bytes& bytes) {
    if (text.empty()) return ErrDataLength;
    Bytes decoded(text.size() / 2, 0);
    // hexToBytes treats a length of 0 as "up to the zero byte", so a
    // one-character text is read as itself through the same rule.
    const int32_t count = hexToBytes(text.c_str(), decoded.data(), text.size());
    if (count == 0) return ErrParameter;
    // Replaced only on success. Skipped characters leave zeros at the end: "4-1-4-2" gives three
    // bytes but returns 2, so the count tells how many were decoded.
    bytes = std::move(decoded);
    return count;
}

}  // namespace zt
