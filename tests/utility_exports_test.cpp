/*
 * Calls the hex, number, check-character and DES exports with small fixed inputs and compares both
 * the returned code and the bytes left behind. Where the extent of a write matters, the output
 * goes into a Buffer filled with a marker byte, which then tells how far the export wrote. Tables
 * of cases hold the variants: some run in a loop, others collect their results while the array is
 * being built and are compared afterwards. The failure cases also check that a refused call leaves
 * the output alone.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "ztReader.h"

namespace {

// An expected output must not end in this value, or written() would take its last byte for an
// untouched one.
constexpr uint8_t kUnwritten = 0xEE;

// A caller buffer pre-filled with a marker, to see exactly what was written.
struct Buffer {
    // The longest output expected here is 32 hex digits and a zero byte, 33 in all, so an overrun
    // still lands inside the array and shows up in written().
    uint8_t bytes[64];
    Buffer() { std::memset(bytes, kUnwritten, sizeof bytes); }
    char* text() { return reinterpret_cast<char*>(bytes); }
    // Scans back from the end to the last byte that differs from the marker. A terminating zero
    // therefore counts: "01AB" with its zero gives 5. Untouched bytes in front of a written one
    // count as well.
    std::size_t written() const {
        std::size_t n = sizeof bytes;
        while (n > 0 && bytes[n - 1] == kUnwritten) --n;
        return n;
    }
    // Upper-case digits, two for each byte, so expected values in the tables must be upper case
    // too: 0xAB gives index 10, then 11, hence "AB".
    std::string hexOfWritten() const {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        for (std::size_t i = 0; i < written(); ++i) {
            s += digits[bytes[i] >> 4];
            s += digits[bytes[i] & 0x0F];
        }
        return s;
    }
};

TEST(HexExports, BinToHexAndHexAscWriteTerminatedText) {
    const uint8_t data[] = {0x01, 0xAB};
    Buffer a;
    EXPECT_EQ(BinToHex(data, a.text(), 2), 4);
    // Four digits and the zero byte; the returned 4 leaves the terminator out.
    EXPECT_EQ(a.written(), 5u);
    EXPECT_STREQ(a.text(), "01AB");
    Buffer b;
    EXPECT_EQ(hex_asc(data, b.text(), 2), 4);
    EXPECT_STREQ(b.text(), "01AB");

    struct Failure {
        int32_t result;
        std::size_t written;
    };
    Buffer c;
    // The calls run in the listed order while this array is initialised, all with the same buffer,
    // so one look at c at the end covers every refusal.
    const Failure failures[] = {
        {BinToHex(data, c.text(), 0), 0},
        {hex_asc(data, c.text(), 0), 0},
        {hex_asc(data, c.text(), -3), 0},
        // 2 x 20000 characters would not fit the 16-bit count.
        {hex_asc(data, c.text(), 20000), 0},
        {BinToHex(nullptr, c.text(), 2), 0},
        {BinToHex(data, nullptr, 2), 0},
    };
    // Matched to failures by index: the first four are bad lengths, the last two null pointers.
    // For the length 20000, the 40000 digits exceed 32767.
    const int32_t expected[] = {zt::ErrDataLength, zt::ErrDataLength, zt::ErrDataLength,
                                zt::ErrDataLength, zt::ErrParameter,  zt::ErrParameter};
    for (std::size_t i = 0; i < std::size(failures); ++i) EXPECT_EQ(failures[i].result, expected[i]) << i;
    EXPECT_EQ(c.written(), 0u);
}

TEST(HexExports, HexToAscWritesNoTerminator) {
    const uint8_t data[] = {0x00, 0x7F, 0xC3};
    Buffer a;
    EXPECT_EQ(zt_ext_hexToAsc(data, 3, a.text()), 0);
    EXPECT_EQ(a.written(), 6u);
    // The length is given because the byte after the sixth digit is still the marker, not a zero.
    EXPECT_EQ(std::string(a.text(), 6), "007FC3");
    // A zero length is a success here, whereas BinToHex and hex_asc answer ErrDataLength to it.
    EXPECT_EQ(zt_ext_hexToAsc(data, 0, a.text()), 0);
    // A fresh buffer, since a already holds six digits and could not show that nothing was
    // written.
    Buffer b;
    EXPECT_EQ(zt_ext_hexToAsc(data, 0, b.text()), 0);
    EXPECT_EQ(b.written(), 0u);
}

// One row drives three decoders with the same text and length. Length 0 makes HexToBin and
// zt_ext_ascToHex take the whole text, while asc_hex refuses it.
struct DecodeCase {
    const char* text;
    uint32_t length;
    // Counts the decoded bytes without the zero fill: "01 ab cd" answers 3 although four bytes are
    // written.
    int32_t hexToBin;  // result of HexToBin
    const char* hexToBinWrites;
    int32_t ascHex;  // result of asc_hex with the same arguments
    const char* ascToHexWrites;  // what zt_ext_ascToHex writes (it answers 0)
};

// "01 ab cd" decodes three bytes into a four-byte result (8 / 2), the last
// zero-filled; the ascToHex form writes only what was decoded.
const DecodeCase kDecodeCases[] = {
    {"01ab", 0, 2, "01AB", zt::ErrDataLength, "01AB"},
    {"01ab", 4, 2, "01AB", 2, "01AB"},
    {"01 ab", 0, 2, "01AB", zt::ErrDataLength, "01AB"},
    {"01 ab cd", 0, 3, "01ABCD00", zt::ErrDataLength, "01ABCD"},
    {"01 ab cd", 8, 3, "01ABCD00", 3, "01ABCD"},
    {"ABC", 3, 1, "AB", 1, "AB"},
    {"0123456789", 4, 2, "0123", 2, "0123"},
    {"xyz", 0, zt::ErrParameter, "", zt::ErrDataLength, ""},
    {"xyz", 3, zt::ErrParameter, "", zt::ErrParameter, ""},
    {"", 0, zt::ErrDataLength, "", zt::ErrDataLength, ""},
};

// Rows cover skipped blanks, an unpaired last digit ("ABC" is 3 / 2 = 1 byte, the C is dropped), a
// length shorter than the text (4 of ten digits give 2 bytes) and text without any hex digit.
TEST(HexExports, DecodingTable) {
    for (const auto& c : kDecodeCases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.length));
        Buffer a;
        EXPECT_EQ(HexToBin(c.text, a.bytes, c.length), c.hexToBin);
        EXPECT_EQ(a.hexOfWritten(), c.hexToBinWrites);
        Buffer b;
        EXPECT_EQ(asc_hex(c.text, b.bytes, static_cast<int32_t>(c.length)), c.ascHex);
        // With a non-zero length asc_hex must leave the same bytes as HexToBin, zero fill
        // included; with length 0 it is refused and writes nothing.
        EXPECT_EQ(b.hexOfWritten(), c.length != 0 ? c.hexToBinWrites : "");
        Buffer d;
        // The answer is 0 even for "xyz" and the empty text, so only the written bytes tell
        // whether anything was decoded.
        EXPECT_EQ(zt_ext_ascToHex(c.text, c.length, d.bytes), 0);
        EXPECT_EQ(d.hexOfWritten(), c.ascToHexWrites);
    }
}

// The zero fill follows the shortened length as well: 2 / 2 = 1 byte, where 10 / 2 would have left
// "0100000000".
TEST(HexExports, LengthBeyondTheTextStopsAtItsZeroByte) {
    // Characters after the zero byte belong to someone else.
    const char text[] = {'0', '1', '\0', 'a', 'b', 'c', 'd', 'e', 'f', '0'};
    Buffer a;
    EXPECT_EQ(HexToBin(text, a.bytes, 10), 1);
    EXPECT_EQ(a.hexOfWritten(), "01");
    Buffer b;
    EXPECT_EQ(asc_hex(text, b.bytes, 10), 1);
    EXPECT_EQ(b.hexOfWritten(), "01");
    Buffer d;
    EXPECT_EQ(zt_ext_ascToHex(text, 10, d.bytes), 0);
    EXPECT_EQ(d.hexOfWritten(), "01");
}

// Null is refused whatever the length: a length of 0, which otherwise means the whole text, still
// answers ErrParameter.
TEST(HexExports, NullPointersAreRefused) {
    Buffer a;
    EXPECT_EQ(HexToBin(nullptr, a.bytes, 4), zt::ErrParameter);
    EXPECT_EQ(HexToBin("01", nullptr, 0), zt::ErrParameter);
    EXPECT_EQ(asc_hex(nullptr, a.bytes, 4), zt::ErrParameter);
    EXPECT_EQ(zt_ext_ascToHex(nullptr, 0, a.bytes), zt::ErrParameter);
    EXPECT_EQ(asc_asc(nullptr, a.bytes, 4), zt::ErrParameter);
    EXPECT_EQ(a.written(), 0u);
}

TEST(HexExports, AscAscCopiesBytes) {
    // The leading zero byte shows that the copy goes by count and does not stop at a zero as a
    // text copy would.
    const uint8_t source[] = {0x00, 0x41, 0xFF};
    Buffer a;
    EXPECT_EQ(asc_asc(source, a.bytes, 3), 0);
    EXPECT_EQ(a.hexOfWritten(), "0041FF");
    // Aimed beyond the three bytes already written, so any stray write would push written() above
    // 3.
    EXPECT_EQ(asc_asc(source, a.bytes + 8, 0), 0);
    EXPECT_EQ(asc_asc(source, a.bytes + 8, -1), zt::ErrDataLength);
    EXPECT_EQ(a.written(), 3u);
}

TEST(NumberExports, LittleEndianCopies) {
    Buffer a;
    EXPECT_EQ(long_uchar(0x12345678, a.bytes), 0);
    EXPECT_EQ(a.hexOfWritten(), "78563412");
    Buffer b;
    EXPECT_EQ(short_uchar(0x1234, b.bytes), 0);
    EXPECT_EQ(b.hexOfWritten(), "3412");
    // 1.0f is 0x3F800000 in IEEE single precision, hence 00 00 80 3F with the lowest byte first.
    Buffer c;
    EXPECT_EQ(float_uchar(1.0f, c.bytes), 0);
    EXPECT_EQ(c.hexOfWritten(), "0000803F");

    float f = 0;
    // Reads back what float_uchar and short_uchar stored above, so those calls have to come first.
    EXPECT_EQ(uchar_float(c.bytes, &f), 0);
    EXPECT_EQ(f, 1.0f);
    int16_t s = 0;
    EXPECT_EQ(uchar_short(b.bytes, &s), 0);
    EXPECT_EQ(s, 0x1234);
    // 0xFFFE read as a signed 16-bit number is -2, which shows that the sign bit survives.
    const uint8_t negative[] = {0xFE, 0xFF};
    EXPECT_EQ(uchar_short(negative, &s), 0);
    EXPECT_EQ(s, -2);

    EXPECT_EQ(long_uchar(1, nullptr), zt::ErrParameter);
    EXPECT_EQ(uchar_float(nullptr, &f), zt::ErrParameter);
    EXPECT_EQ(uchar_short(b.bytes, nullptr), zt::ErrParameter);
}

TEST(CheckCharacterExports, XorAndCheck) {
    // 01 ^ 02 ^ 04 = 07, so the last byte is the check character of the first three and all four
    // XOR to 0.
    const uint8_t good[] = {0x01, 0x02, 0x04, 0x07};
    const uint8_t bad[] = {0x01, 0x02, 0x04, 0x06};
    EXPECT_EQ(cr_bcc(3, good), 0x07);
    EXPECT_EQ(cr_bcc(0, good), 0);
    EXPECT_EQ(cr_bcc(-5, good), 0);
    EXPECT_EQ(ck_bcc(4, good), 0);
    // The XOR over bad is 1, yet the answer is a fixed-looking 0xC9: a mismatch is not reported as
    // the XOR itself.
    EXPECT_EQ(ck_bcc(4, bad), 0xC9);
    // Zero also comes back when there is nothing to check, even for bad data.
    EXPECT_EQ(ck_bcc(0, bad), 0);
    EXPECT_EQ(ck_bcc(-1, bad), 0);
    // Not the plain XOR, which would be 0 for these four bytes.
    EXPECT_EQ(comm_bcc(4, good), 0xE9);
}

// ---- DES exports ------------------------------------------------------------

const uint8_t kKey[] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
const uint8_t kPlain[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// kPlain encrypted under kKey, so the one pair serves both directions.
const uint8_t kCipher[] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};

TEST(DesExports, BufferFormsEncryptAndDecrypt) {
    Buffer o[6];
    const int32_t results[] = {
        ztEntrdes(1, kKey, 8, kPlain, 8, o[0].bytes),  ztEntrdes(0, kKey, 8, kCipher, 8, o[1].bytes),
        DES_Encrypt(kKey, 8, kPlain, 8, o[2].bytes),   DES_Decrypt(kKey, 8, kCipher, 8, o[3].bytes),
        ic_encrypt(kKey, kPlain, 8, o[4].bytes),       ic_decrypt(kKey, kCipher, 8, o[5].bytes),
    };
    // Alternates because the calls above do: each encryption is followed by the matching
    // decryption, with mode 1 encrypting and mode 0 decrypting.
    const uint8_t* expected[] = {kCipher, kPlain, kCipher, kPlain, kCipher, kPlain};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(results[i], 0) << i;
        // Exactly one block comes out for one block in; no padding block is added.
        EXPECT_EQ(o[i].written(), 8u) << i;
        EXPECT_EQ(std::memcmp(o[i].bytes, expected[i], 8), 0) << i;
    }
}

TEST(DesExports, InPlaceEncryption) {
    uint8_t block[8];
    std::memcpy(block, kPlain, 8);
    // Input and output are the same array, which callers may rely on.
    ASSERT_EQ(ztEntrdes(1, kKey, 8, block, 8, block), 0);
    EXPECT_EQ(std::memcmp(block, kCipher, 8), 0);
}

// The last case combines a null key with key length 0 and answers ErrDataLength, so the length is
// judged before the pointer. Mode 16 with an 8-byte key is a length error, while mode 2 with good
// lengths is a parameter error.
TEST(DesExports, FailuresLeaveOutputUntouched) {
    const uint8_t key16[16] = {};
    Buffer out;
    struct Case {
        int32_t result;
        int32_t expected;
    };
    const Case cases[] = {
        {DES_Encrypt(key16, 16, kPlain, 8, out.bytes), zt::ErrDataLength},
        {DES_Decrypt(kKey, -8, kPlain, 8, out.bytes), zt::ErrDataLength},
        {DES_Encrypt(kKey, 8, kPlain, 12, out.bytes), zt::ErrDataLength},
        {ic_encrypt(kKey, kPlain, 0, out.bytes), zt::ErrDataLength},
        {ztEntrdes(16, kKey, 8, kPlain, 8, out.bytes), zt::ErrDataLength},
        {ztEntrdes(2, kKey, 8, kPlain, 8, out.bytes), zt::ErrParameter},
        {ztEntrdes(1, nullptr, 8, kPlain, 8, out.bytes), zt::ErrParameter},
        {ztEntrdes(1, kKey, 8, nullptr, 8, out.bytes), zt::ErrParameter},
        {ztEntrdes(1, kKey, 8, kPlain, 8, nullptr), zt::ErrParameter},
        {ztEntrdes(1, nullptr, 0, kPlain, 8, out.bytes), zt::ErrDataLength},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, cases[i].expected) << i;
    EXPECT_EQ(out.written(), 0u);
}

// In the mode 17 row with output, both key halves are equal, which reduces triple DES to single
// DES. Its two equal input blocks give two equal output blocks, so each block is encrypted on its
// own without chaining.
TEST(DesExports, HexForm) {
    struct Case {
        uint8_t mode;
        const char* key;
        const char* data;
        // On success the number of hex digits written, without the terminator.
        int32_t result;
        // Null means the call must fail and write nothing.
        const char* output;
    };
    const Case cases[] = {
        {1, "133457799BBCDFF1", "0123456789abcdef", 16, "85E813540F0AB405"},
        {0, "133457799bbcdff1", "85E813540F0AB405", 16, "0123456789ABCDEF"},
        // Skipped characters still count: 24 characters make a 12-byte key.
        {0, "13 34 57 79 9b bc df f1 ", "85E813540F0AB405", zt::ErrDataLength, nullptr},
        {17, "133457799BBCDFF1133457799BBCDFF1", "01234567 89ABCDEF", zt::ErrDataLength, nullptr},
        {17, "133457799BBCDFF1133457799BBCDFF1", "0123456789ABCDEF0123456789ABCDEF", 32,
         "85E813540F0AB40585E813540F0AB405"},
        {1, "133457799BBCDFF", "0123456789ABCDEF", zt::ErrDataLength, nullptr},
        {1, "133457799BBCDFF1", "0123456789ABCDE", zt::ErrDataLength, nullptr},
        {2, "133457799BBCDFF1", "0123456789ABCDEF", zt::ErrParameter, nullptr},
        {1, "zzzzzzzzzzzzzzzz", "0123456789ABCDEF", zt::ErrDataLength, nullptr},
        {1, "", "0123456789ABCDEF", zt::ErrDataLength, nullptr},
        {1, "133457799BBCDFF1", "", zt::ErrDataLength, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.data);
        Buffer out;
        EXPECT_EQ(ztEntrdes_HEX(c.mode, c.key, c.data, out.text()), c.result);
        if (c.output != nullptr) {
            EXPECT_STREQ(out.text(), c.output);
            EXPECT_EQ(out.written(), std::strlen(c.output) + 1);
        } else {
            EXPECT_EQ(out.written(), 0u);
        }
    }
    Buffer out;
    // One byte of data is no whole block either, but the null key decides the answer.
    EXPECT_EQ(ztEntrdes_HEX(1, nullptr, "00", out.text()), zt::ErrParameter);
}

}  // namespace
