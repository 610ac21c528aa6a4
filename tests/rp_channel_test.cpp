/*
 * Exercises the channel's cipher, its request block builder and its answer parser as plain
 * functions, without a reader or a port. Ciphertext is compared with triple DES under a key put
 * together here, so a mistake in how the channel combines its key and the challenge would show up
 * even though encrypting and decrypting still cancel out. Tables of literal bytes pin down the
 * block layouts and the refused inputs. The last test computes its expected answers on one thread
 * before several threads use the channel at once.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_config.h"
#include "common/result_codes.h"
#include "crypto/des_crypt.h"
#include "protocol/rp_channel.h"

namespace {

using zt::Bytes;
using namespace zt::reader::protocol;

// Two-key triple DES under K1 (the first half of the channel key) and the
// challenge, computed with the one-shot utility rather than the channel.
Bytes reference(uint32_t mode, const Bytes& challenge, const Bytes& data) {
    const std::string text = ZT_CHANNEL_KEY_TEXT;
    // The key text must have at least eight characters. With an 8-byte challenge appended, the key
    // is 16 bytes long.
    Bytes key(text.begin(), text.begin() + 8);
    key.insert(key.end(), challenge.begin(), challenge.end());
    Bytes out;
    // A fatal ASSERT cannot be used here because it returns without a value, and this helper
    // returns Bytes.
    EXPECT_EQ(zt::crypto::DesCrypt(mode, key, data, out), zt::ResultOk);
    return out;
}

// The step of 37 is odd, so values repeat only after 256 bytes and the 8-byte blocks of a short
// pattern differ. Seed 3 gives 3, 40, 77 and so on.
Bytes patterned(std::size_t size, uint8_t seed) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 37);
    return data;
}

TEST(RpChannel, MatchesTwoKeyTripleDes) {
    const Bytes challenge{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const Bytes data = patterned(24, 3);
    Bytes enciphered;
    ASSERT_EQ(ChannelEncrypt(challenge, data, enciphered), zt::ResultOk);
    EXPECT_EQ(enciphered, reference(zt::crypto::kTripleDesModeEncrypt, challenge, data));
    // Rules out a cipher that merely copies its input.
    EXPECT_NE(enciphered, data);

    Bytes deciphered;
    ASSERT_EQ(ChannelDecrypt(challenge, enciphered, deciphered), zt::ResultOk);
    EXPECT_EQ(deciphered, data);
    // The challenge is the second key.
    Bytes other;
    ASSERT_EQ(ChannelEncrypt(patterned(8, 9), data, other), zt::ResultOk);
    EXPECT_NE(other, enciphered);
}

TEST(RpChannel, RefusesPartialBlocksAndBadChallenges) {
    struct Case {
        const char* name;
        Bytes challenge;
        Bytes data;
    };
    // The first two rows pair a good challenge with data that is no multiple of 8; the last two
    // pair one whole block with a bad challenge.
    const Case cases[] = {
        {"12 bytes", patterned(8, 1), patterned(12, 0)},
        {"1 byte", patterned(8, 1), patterned(1, 0)},
        {"challenge of 7", patterned(7, 1), patterned(8, 0)},
        {"no challenge", {}, patterned(8, 0)},
    };
    for (const Case& c : cases) {
        // The same vector serves both calls, so its marker byte has to survive each refusal.
        Bytes output{0xEE};
        EXPECT_EQ(ChannelEncrypt(c.challenge, c.data, output), zt::ErrDataLength) << c.name;
        EXPECT_EQ(ChannelDecrypt(c.challenge, c.data, output), zt::ErrDataLength) << c.name;
        EXPECT_EQ(output, Bytes{0xEE}) << c.name;
    }
}

TEST(RpChannel, RequestBlockLayout) {
    struct Case {
        Bytes payload;
        Bytes block;
    };
    // The block is a two-byte length, high byte first, then the payload, then zeros up to a
    // multiple of 8. Six payload bytes make exactly 8 and get no extra block; seven make 9 and
    // grow to 16.
    const Case cases[] = {
        {{0x00, 0x01, 0x5A}, {0x00, 0x03, 0x00, 0x01, 0x5A, 0x00, 0x00, 0x00}},
        {{0xC0, 0x31, 0x5A, 0x00, 0x84, 0x00}, {0x00, 0x06, 0xC0, 0x31, 0x5A, 0x00, 0x84, 0x00}},
        {{0xC0, 0x31, 0x5A, 0x00, 0x84, 0x00, 0x00},
         {0x00, 0x07, 0xC0, 0x31, 0x5A, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildChannelBlock(c.payload), c.block);
    // 0x123 is 291; with the length field that is 293 bytes, padded to 296 (0x128). The size needs
    // both length bytes, 0x01 and 0x23.
    const Bytes large = BuildChannelBlock(Bytes(0x123, 0x77));
    EXPECT_EQ(large.size(), 0x128u);
    EXPECT_EQ(large[0], 0x01);
    EXPECT_EQ(large[1], 0x23);
}

TEST(RpChannel, AnswerBlockParsing) {
    struct Case {
        const char* name;
        Bytes plaintext;
        int32_t result;
        uint16_t status;
        Bytes data;
    };
    // The length counts the two status bytes, one further byte that is not handed back, and the
    // data. Length 5 therefore leaves two data bytes, and 3 is the smallest valid value. In an
    // 8-byte block 6 is the largest, since 7 would need 9 bytes.
    const Case cases[] = {
        {"data and padding", {0x00, 0x05, 0x02, 0x01, 0x77, 0x41, 0x42, 0x00}, zt::ResultOk, 0x0201, {0x41, 0x42}},
        {"no data", {0x00, 0x03, 0x00, 0x00, 0x77, 0x00, 0x00, 0x00}, zt::ResultOk, 0, {}},
        {"fills the block", {0x00, 0x06, 0x00, 0x00, 0x77, 0x41, 0x42, 0x43}, zt::ResultOk, 0, {0x41, 0x42, 0x43}},
        {"four bytes", {0x00, 0x03, 0x00, 0x00}, zt::ErrFrameFormat, 0, {}},
        {"empty", {}, zt::ErrFrameFormat, 0, {}},
        {"length 2", {0x00, 0x02, 0x00, 0x00, 0x77, 0x00, 0x00, 0x00}, zt::ErrFrameFormat, 0, {}},
        {"length past the block", {0x00, 0x07, 0x00, 0x00, 0x77, 0x41, 0x42, 0x43}, zt::ErrFrameFormat, 0, {}},
    };
    for (const Case& c : cases) {
        // Both outputs start with values no row expects, so a failed parse that wrote either one
        // is noticed.
        uint16_t status = 0xABCD;
        Bytes data{0xEE};
        EXPECT_EQ(ParseChannelAnswer(c.plaintext, status, data), c.result) << c.name;
        if (c.result == zt::ResultOk) {
            EXPECT_EQ(status, c.status) << c.name;
            EXPECT_EQ(data, c.data) << c.name;
        } else {
            EXPECT_EQ(status, 0xABCD) << c.name;
            EXPECT_EQ(data, Bytes{0xEE}) << c.name;
        }
    }
}

// Readers on different threads each use their own challenge; neither may
// see the other's key.
TEST(RpChannel, ThreadsDoNotShareTheChallenge) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<Bytes> challenges, expected;
    const Bytes data = patterned(32, 5);
    for (int t = 0; t < kThreads; ++t) {
        challenges.push_back(patterned(8, static_cast<uint8_t>(0x10 * t + 1)));
        expected.push_back(reference(zt::crypto::kTripleDesModeEncrypt, challenges.back(), data));
    }
    // Each thread counts in its own element and the vector is not resized while they run, so no
    // lock is needed.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while threads run; the
        // vectors are captured by reference and outlive the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                Bytes enciphered, deciphered;
                if (ChannelEncrypt(challenges[t], data, enciphered) != zt::ResultOk || enciphered != expected[t] ||
                    ChannelDecrypt(challenges[t], enciphered, deciphered) != zt::ResultOk || deciphered != data)
                    ++wrong[t];
            }
        });
    }
    // The counts may be read only after every thread has been joined.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
