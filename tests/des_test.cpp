/*
 * Tests DES and triple DES at two levels: DesCrypt, which chooses cipher and direction from a mode
 * number, and the engine functions, which use keys loaded beforehand into the slots of a
 * DesContext. Inputs are written as hex text, and crypt() wraps DesCrypt so that a test can
 * compare whole outputs. The engine tests depend on order, since a block call fails until
 * DesSetKey has filled its slot. Both levels are also checked for what they do to the output on
 * failure and when the data lies inside that output. With OpenSSL present, random keys and data
 * are compared with its results.
 */
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/result_codes.h"
#include "crypto/des.h"
#include "crypto/des_crypt.h"

#if defined(ZT_HAVE_OPENSSL)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#endif

namespace {

using zt::Bytes;
using zt::ByteView;
using namespace zt::crypto;

// The parse result is dropped, so the literals passed in must be well-formed hex.
Bytes hex(const std::string& text) {
    Bytes bytes;
    zt::parseHexText(text, bytes);
    return bytes;
}

// A failure is recorded without ending the test, and the caller then gets whatever DesCrypt left
// in the empty output.
Bytes crypt(uint32_t mode, const Bytes& key, const Bytes& data) {
    Bytes out;
    EXPECT_EQ(DesCrypt(mode, key, data, out), zt::ResultOk) << "mode " << mode;
    return out;
}

// Keeps the low eight bits of each draw. The standard fixes the sequence of mt19937 for a given
// seed, so a failing run can be repeated.
Bytes randomBytes(std::mt19937& rng, std::size_t count) {
    Bytes b(count);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// Each text is 16 hex digits, one block of 8 bytes.
struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published single-DES answers: the textbook example, and variable-plaintext,
// variable-key, permutation and substitution entries of the NIST validation
// tables.
const KnownAnswer kKnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
};

TEST(DesCrypt, KnownAnswersBothWays) {
    for (const auto& c : kKnownAnswers) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(crypt(kDesModeEncrypt, hex(c.key), hex(c.plain)), hex(c.cipher));
        EXPECT_EQ(crypt(kDesModeDecrypt, hex(c.key), hex(c.cipher)), hex(c.plain));
    }
}

// Triple DES encrypts with K1, decrypts with K2 and encrypts with the third key. When all of them
// are equal the first two steps cancel out, leaving one plain DES pass.
TEST(DesCrypt, TripleDesDegeneratesToSingleDesWithRepeatedKey) {
    const Bytes k = hex("133457799BBCDFF1");
    const Bytes kk = hex("133457799BBCDFF1133457799BBCDFF1");
    const Bytes data = hex("0123456789ABCDEF0011223344556677");
    EXPECT_EQ(crypt(kTripleDesModeEncrypt, kk, data), crypt(kDesModeEncrypt, k, data));
    EXPECT_EQ(crypt(kTripleDesModeDecrypt, kk, data), crypt(kDesModeDecrypt, k, data));
}

TEST(DesCrypt, ThreeKeysWithK3EqualK1MatchTwoKeys) {
    const Bytes k12 = hex("0123456789ABCDEFFEDCBA9876543210");
    Bytes k121 = k12;
    // Appends K1 as the third key. A 16-byte key means the same thing, because K1 then serves for
    // the last step too.
    k121.insert(k121.end(), k12.begin(), k12.begin() + 8);
    const Bytes data = hex("4E6F772069732074");
    for (uint32_t mode : {kTripleDesModeEncrypt, kTripleDesModeDecrypt}) {
        EXPECT_EQ(crypt(mode, k121, data), crypt(mode, k12, data)) << mode;
    }
    // ...while a distinct third key is really used.
    Bytes k123 = k12;
    // Eight bytes of 0x5A differ from K1, so the output has to change. Without this check, code
    // that ignored the third key would pass the loop above.
    k123.insert(k123.end(), 8, 0x5A);
    EXPECT_NE(crypt(kTripleDesModeEncrypt, k123, data), crypt(kTripleDesModeEncrypt, k12, data));
}

TEST(DesCrypt, RoundTripsForEveryKeySize) {
    std::mt19937 rng(7);
    struct Pair {
        uint32_t encrypt;
        uint32_t decrypt;
        std::size_t keyLength;
    };
    // Each pair is run with a single key, two keys and three keys.
    const Pair pairs[] = {{kDesModeEncrypt, kDesModeDecrypt, 8},
                          {kTripleDesModeEncrypt, kTripleDesModeDecrypt, 16},
                          {kTripleDesModeEncrypt, kTripleDesModeDecrypt, 24}};
    for (const auto& p : pairs) {
        const Bytes key = randomBytes(rng, p.keyLength);
        // 40 bytes are five blocks, so more than the first block is covered.
        const Bytes data = randomBytes(rng, 40);
        const Bytes cipher = crypt(p.encrypt, key, data);
        EXPECT_EQ(cipher.size(), data.size());
        // Without this, a cipher that returned its input unchanged in both directions would pass
        // the round trip.
        EXPECT_NE(cipher, data);
        EXPECT_EQ(crypt(p.decrypt, key, cipher), data) << p.keyLength;
    }
}

TEST(DesCrypt, ParityBitsAreIgnored) {
    const Bytes key = hex("133457799BBCDFF1");
    Bytes flipped = key;
    // The lowest bit of each DES key byte is parity and takes no part in the 56-bit key, so
    // flipping all eight must not change the result.
    for (auto& b : flipped) b ^= 0x01;
    const Bytes data = hex("0123456789ABCDEF");
    EXPECT_EQ(crypt(kDesModeEncrypt, flipped, data), crypt(kDesModeEncrypt, key, data));
    Bytes key3 = hex("0123456789ABCDEFFEDCBA987654321089ABCDEF01234567");
    const Bytes before = crypt(kTripleDesModeEncrypt, key3, data);
    // Byte 20 belongs to the third key, which covers bytes 16 to 23.
    key3[20] ^= 0x01;
    EXPECT_EQ(crypt(kTripleDesModeEncrypt, key3, data), before);
}

// Blocks are enciphered independently, without chaining, so a repeated plaintext block repeats in
// the output.
TEST(DesCrypt, EqualBlocksGiveEqualBlocks) {
    const Bytes data = hex("A1B2C3D4E5F60718A1B2C3D4E5F60718");
    for (uint32_t mode : {kDesModeEncrypt, kTripleDesModeEncrypt}) {
        const Bytes key = mode == kDesModeEncrypt ? hex("0123456789ABCDEF") : hex("0123456789ABCDEF1122334455667788");
        const Bytes out = crypt(mode, key, data);
        ASSERT_EQ(out.size(), 16u);
        // Compares bytes 0 to 7 with bytes 8 to 15.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8, out.begin() + 8)) << mode;
    }
}

TEST(DesCrypt, ReplacesTheOutputAndReadsDataHeldInsideIt) {
    const Bytes key = hex("133457799BBCDFF1");
    Bytes out = hex("00112233" "0123456789ABCDEF");
    // The data is a view of bytes 4 to 11 of the same vector that takes the result. Clearing or
    // resizing the output before the data has been read would destroy the input.
    ASSERT_EQ(DesCrypt(kDesModeEncrypt, key, ByteView(out).subspan(4, 8), out), zt::ResultOk);
    EXPECT_EQ(out, hex("85E813540F0AB405"));
    // In place over the whole vector, and a longer output is cut to the data.
    ASSERT_EQ(DesCrypt(kDesModeDecrypt, key, out, out), zt::ResultOk);
    EXPECT_EQ(out, hex("0123456789ABCDEF"));
    // 40 old bytes must shrink to the 8 of the result; nothing of the earlier content may remain
    // behind it.
    out = Bytes(40, 0x55);
    ASSERT_EQ(DesCrypt(kDesModeEncrypt, key, hex("0123456789ABCDEF"), out), zt::ResultOk);
    EXPECT_EQ(out, hex("85E813540F0AB405"));
}

TEST(DesCrypt, RejectsBadArgumentsWithoutTouchingOutput) {
    struct Case {
        uint32_t mode;
        std::size_t keyLength;
        std::size_t dataLength;
        int32_t expected;
    };
    // The table also fixes the order of checks. Mode 2 with an empty key or with 5 key bytes shows
    // it: the empty key is reported as a length error, the 5 bytes as a bad mode, so emptiness is
    // checked before the mode and the exact key length after it. Only the low byte of the mode
    // counts: 0x101 works as 1 and 0x1011 as 17, while 0x102 is refused like 2.
    const Case cases[] = {
        {1, 16, 8, zt::ErrDataLength},   {0, 7, 8, zt::ErrDataLength},    {16, 8, 8, zt::ErrDataLength},
        {17, 32, 8, zt::ErrDataLength},  {17, 12, 8, zt::ErrDataLength},  {2, 8, 8, zt::ErrParameter},
        {15, 8, 8, zt::ErrParameter},    {18, 16, 8, zt::ErrParameter},   {255, 8, 8, zt::ErrParameter},
        {2, 5, 8, zt::ErrParameter},     {1, 8, 12, zt::ErrDataLength},   {17, 16, 12, zt::ErrDataLength},
        {1, 0, 8, zt::ErrDataLength},    {1, 8, 0, zt::ErrDataLength},    {2, 0, 8, zt::ErrDataLength},
        {0x101, 8, 8, zt::ResultOk},     {0x1011, 24, 16, zt::ResultOk},  {0x102, 8, 8, zt::ErrParameter},
    };
    for (const auto& c : cases) {
        const Bytes key(c.keyLength, 0x3C);
        const Bytes data(c.dataLength, 0xA5);
        // One marker byte: a refused call must leave it, a successful one must replace it with as
        // many bytes as the data has.
        Bytes out{0xEE};
        EXPECT_EQ(DesCrypt(c.mode, key, data, out), c.expected)
            << "mode " << c.mode << " key " << c.keyLength << " data " << c.dataLength;
        if (c.expected == zt::ResultOk) {
            EXPECT_EQ(out.size(), data.size());
        } else {
            EXPECT_EQ(out, Bytes{0xEE});
        }
    }
}

// ---- the engine on a key store ---------------------------------------------

TEST(DesEngine, SetKeyChecksLengthAndSlot) {
    DesContext store;
    const Bytes key = hex("133457799BBCDFF1");
    EXPECT_EQ(DesSetKey(store, Bytes(7, 1), 0), kDesBadKeyLength);
    EXPECT_EQ(DesSetKey(store, Bytes(9, 1), 0), kDesBadKeyLength);
    // The key itself is good here, so the error can come only from the slot; 0 to 2 are valid.
    EXPECT_EQ(DesSetKey(store, key, 3), kDesBadSlot);
    EXPECT_EQ(store.loaded, 0);
    EXPECT_EQ(DesSetKey(store, key, 2), 0);
    // The loaded field is a bit mask with one bit per slot. Slot 2 sets bit 2, and slot 0 then
    // adds bit 0, which gives 0b101.
    EXPECT_EQ(store.loaded, 0b100);
    EXPECT_EQ(DesSetKey(store, key, 0), 0);
    EXPECT_EQ(store.loaded, 0b101);
}

TEST(DesEngine, BlockFunctionsCheckLengthThenSlot) {
    DesContext store;
    Bytes out;
    // Both the length and the slot are wrong in this call, and the length error wins.
    EXPECT_EQ(DesEncryptBlock(store, Bytes(7), out, 0), kDesBadDataLength);
    EXPECT_EQ(DesEncryptBlock(store, Bytes(8), out, 0), kDesSlotNotLoaded);
    // An out-of-range slot is reported here as not loaded, whereas DesSetKey has a separate error
    // for it.
    EXPECT_EQ(DesDecryptBlock(store, Bytes(8), out, 5), kDesSlotNotLoaded);
    ASSERT_EQ(DesSetKey(store, hex("133457799BBCDFF1"), 1), 0);
    EXPECT_EQ(DesEncryptBlock(store, Bytes(8), out, 0), kDesSlotNotLoaded);
    // The block functions replace the output: 20 old bytes become 8.
    out = Bytes(20, 0xFF);
    EXPECT_EQ(DesEncryptBlock(store, hex("0123456789ABCDEF"), out, 1), 0);
    EXPECT_EQ(out, hex("85E813540F0AB405"));
    // Input and output are the same vector, so the block must be read before it is overwritten.
    EXPECT_EQ(DesDecryptBlock(store, out, out, 1), 0);
    EXPECT_EQ(out, hex("0123456789ABCDEF"));
}

TEST(DesEngine, EcbAppendsAndLeavesOutputAloneOnFailure) {
    DesContext store;
    ASSERT_EQ(DesSetKey(store, hex("133457799BBCDFF1"), 0), 0);
    Bytes out{0x42};
    EXPECT_EQ(DesEncryptEcb(store, hex("0123456789ABCDEF0123456789ABCDEF"), out, 0), 0);
    // The ECB functions append. The byte 42 stays in front, and two equal blocks follow it, making
    // 17 bytes.
    EXPECT_EQ(out, hex("42" "85E813540F0AB405" "85E813540F0AB405"));
    const Bytes before = out;
    EXPECT_EQ(DesEncryptEcb(store, Bytes(12), out, 0), kDesBadDataLength);
    EXPECT_EQ(DesDecryptEcb(store, Bytes(16), out, 1), kDesSlotNotLoaded);
    // Empty data is a success that adds nothing, unlike DesCrypt, which refuses it.
    EXPECT_EQ(DesDecryptEcb(store, Bytes{}, out, 0), 0);
    EXPECT_EQ(out, before);
    // Data viewed inside the output itself survives the output growing.
    out.shrink_to_fit();
    // The shrink asks for no spare capacity, so appending is likely to move the buffer while the
    // data still points into the old one. Bytes 1 to 8 are the first cipher block, and its
    // plaintext lands behind the 17 bytes already there.
    EXPECT_EQ(DesDecryptEcb(store, ByteView(out).subspan(1, 8), out, 0), 0);
    EXPECT_EQ(Bytes(out.begin() + 17, out.end()), hex("0123456789ABCDEF"));
}

TEST(DesEngine, TripleDesOnChannelStyleStore) {
    // A long-lived key in slot 0 and a per-exchange value reloaded into slot 1.
    DesContext store;
    const Bytes k1 = hex("0123456789ABCDEF");
    const Bytes data = hex("00112233445566778899AABBCCDDEEFF");
    ASSERT_EQ(DesSetKey(store, k1, 0), 0);
    Bytes out;
    // Slot 1 is still empty, and a triple-DES call needs both keys, so it fails without writing.
    EXPECT_EQ(TripleDesEncryptEcb(store, data, out), kDesSlotNotLoaded);
    EXPECT_TRUE(out.empty());
    for (const char* challenge : {"1122334455667788", "8877665544332211"}) {
        ASSERT_EQ(DesSetKey(store, hex(challenge), 1), 0);
        Bytes key = k1;
        // The slot key followed by the challenge forms the 16-byte key for DesCrypt, so both
        // levels can be compared. The second round shows that reloading slot 1 replaces the old
        // key schedule.
        const Bytes c = hex(challenge);
        key.insert(key.end(), c.begin(), c.end());
        // The marker must be gone afterwards: unlike the single-DES ECB functions, the triple-DES
        // one replaces its output.
        out = Bytes{0x99};
        ASSERT_EQ(TripleDesEncryptEcb(store, data, out), 0);
        EXPECT_EQ(out, crypt(kTripleDesModeEncrypt, key, data)) << challenge;
        Bytes back;
        ASSERT_EQ(TripleDesDecryptEcb(store, out, back), 0);
        EXPECT_EQ(back, data);
    }
    EXPECT_EQ(TripleDesDecryptEcb(store, Bytes(9), out), kDesBadDataLength);
}

#if defined(ZT_HAVE_OPENSSL)

// The unchecked call is needed because random keys seldom have correct parity, and the checking
// variant would refuse them.
DES_key_schedule opensslSchedule(const uint8_t* key) {
    DES_key_schedule schedule;
    DES_cblock block;
    std::memcpy(block, key, 8);
    DES_set_key_unchecked(&block, &schedule);
    return schedule;
}

// The data must be a multiple of 8 bytes. For a 16-byte key the third schedule falls back to the
// first, which gives two-key triple DES; with 8 bytes only k1 is used.
Bytes opensslEcb(uint32_t mode, const Bytes& key, const Bytes& data) {
    const bool encrypt = mode == kDesModeEncrypt || mode == kTripleDesModeEncrypt;
    DES_key_schedule k1 = opensslSchedule(key.data());
    DES_key_schedule k2 = key.size() > 8 ? opensslSchedule(key.data() + 8) : k1;
    DES_key_schedule k3 = key.size() > 16 ? opensslSchedule(key.data() + 16) : k1;
    Bytes out(data.size());
    for (std::size_t at = 0; at < data.size(); at += 8) {
        DES_cblock in;
        DES_cblock result;
        std::memcpy(in, data.data() + at, 8);
        if (key.size() == 8) {
            DES_ecb_encrypt(&in, &result, &k1, encrypt ? DES_ENCRYPT : DES_DECRYPT);
        } else {
            DES_ecb3_encrypt(&in, &result, &k1, &k2, &k3, encrypt ? DES_ENCRYPT : DES_DECRYPT);
        }
        std::memcpy(out.data() + at, result, 8);
    }
    return out;
}

TEST(DesCrypt, AgreesWithOpenSslOnRandomKeysAndData) {
    std::mt19937 rng(20240611);
    struct Setting {
        uint32_t mode;
        std::size_t keyLength;
    };
    const Setting settings[] = {{0, 8}, {1, 8}, {16, 16}, {17, 16}, {16, 24}, {17, 24}};
    for (const auto& s : settings) {
        for (int i = 0; i < 200; ++i) {
            const Bytes key = randomBytes(rng, s.keyLength);
            // Picks 1 to 8 whole blocks, so 8 to 64 bytes.
            const Bytes data = randomBytes(rng, 8 * (1 + rng() % 8));
            // Stops at the first mismatch; the message and the fixed seed are enough to find the
            // same key and data again.
            ASSERT_EQ(crypt(s.mode, key, data), opensslEcb(s.mode, key, data))
                << "mode " << s.mode << " key " << s.keyLength << " iteration " << i;
        }
    }
}

#endif

}  // namespace
