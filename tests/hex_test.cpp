/*
 * Checks the helpers that turn bytes into hex text and back. Two of them work on raw buffers and
 * return how much they stored, and two work on strings and byte vectors and report bad input by an
 * error code. The tests surround the output with marker values to show what each call leaves
 * untouched.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/result_codes.h"

namespace {

using zt::Bytes;

TEST(HexHelpers, BytesToHexWritesUpperCasePairsOnly) {
    const uint8_t bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
    char text[10];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(zt::bytesToHex(bytes, text, 4), 8);
    // Four bytes fill exactly eight characters. The two markers remain, so no terminating zero is
    // written and a caller must add its own.
    EXPECT_EQ(std::string(text, 10), "009FA0FF##");
    EXPECT_EQ(zt::bytesToHex(bytes, text, 0), 0);
    EXPECT_EQ(zt::bytesToHex(nullptr, text, 4), 0);
    EXPECT_EQ(zt::bytesToHex(bytes, nullptr, 4), 0);
    // The refused calls wrote nothing: the first digit of the earlier text is still there.
    EXPECT_EQ(text[0], '0');
}

TEST(HexHelpers, HexToBytesReadingRule) {
    struct Case {
        const char* text;
        std::size_t length;
        const char* expected;  // bytes stored, as hex
    };
    // A length of 0 reads up to the terminating zero. Any other length counts characters, so 4 of
    // "0123456789" gives two bytes.
    const Case cases[] = {
        {"01ab", 0, "01AB"},        // either case
        {"0 1-a:B", 0, "01AB"},     // other characters skipped, digits paired across them
        {"ABC", 0, "AB"},           // trailing unpaired digit ignored
        {"0123456789", 4, "0123"},  // length counts characters, not digits
        {"xyz", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        uint8_t target[8];
        std::memset(target, 0xEE, sizeof target);
        const int32_t stored = zt::hexToBytes(c.text, target, c.length);
        // Room for eight bytes as pairs and a zero. It must start out zeroed, because bytesToHex
        // does not terminate its text.
        char written[17] = {};
        zt::bytesToHex(target, written, static_cast<std::size_t>(stored));
        EXPECT_EQ(std::string(written), c.expected) << c.text;
        // Bytes past those stored are not touched.
        for (std::size_t i = static_cast<std::size_t>(stored); i < sizeof target; ++i) {
            EXPECT_EQ(target[i], 0xEE) << c.text;
        }
    }
    uint8_t target[1] = {};
    EXPECT_EQ(zt::hexToBytes(nullptr, target, 4), 0);
}

TEST(HexHelpers, AppendHexTextAppends) {
    std::string text = "x=";
    // The result is the number of characters added, 4, and not the new length of 6.
    EXPECT_EQ(zt::appendHexText(Bytes{0x0A, 0xBC}, text), 4);
    EXPECT_EQ(text, "x=0ABC");
    EXPECT_EQ(zt::appendHexText(Bytes{}, text), zt::ErrDataLength);
    EXPECT_EQ(text, "x=0ABC");
}

TEST(HexHelpers, ParseHexTextSizesByLengthAndZeroFills) {
    struct Case {
        const char* text;
        int32_t result;
        Bytes bytes;
    };
    // The vector gets half the text length, while the result counts the bytes decoded: "01 ab cd"
    // has 8 characters, so 4 bytes are made, 3 are filled and the last stays zero. On an error the
    // vector keeps its old content.
    const Case cases[] = {
        {"01ab", 2, {0x01, 0xAB}},
        {"01 ab", 2, {0x01, 0xAB}},
        {"01 ab cd", 3, {0x01, 0xAB, 0xCD, 0x00}},
        {"F", zt::ErrParameter, {0x77}},
        {"zz zz", zt::ErrParameter, {0x77}},
        {"", zt::ErrDataLength, {0x77}},
    };
    for (const auto& c : cases) {
        Bytes bytes{0x77};
        EXPECT_EQ(zt::parseHexText(c.text, bytes), c.result) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

}  // namespace
