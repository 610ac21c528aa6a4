/*
 * Builds the padded plaintext of a request, runs it through the two-key cipher and takes
 * deciphered answers apart again. A request goes through BuildChannelBlock and then
 * ChannelEncrypt, its answer through ChannelDecrypt and then ParseChannelAnswer, and both cipher
 * calls need the same challenge.
 */
#include "protocol/rp_channel.h"

#include "build_config.h"
#include "common/cache_line.h"
#include "common/result_codes.h"
#include "crypto/des.h"

namespace zt::reader::protocol {
namespace {

constexpr uint8_t kFixedKeySlot = 0;
constexpr uint8_t kChallengeSlot = 1;
constexpr std::size_t kAnswerHeaderSize = 5;  // length, status word, sequence byte
// Status word and sequence byte; a smaller length would put the end of the data before its start.
constexpr std::size_t kMinimumInnerLength = 3;

// K1 is scheduled once; each call copies this store and adds its own
// challenge, so nothing shared is written after start-up. On lines of its
// own, away from whatever the program writes next to it.
const crypto::DesContext& fixedKeyStore() {
    // A local static is initialised exactly once even when several threads arrive together.
    alignas(kCacheLineSize) static const crypto::DesContext store = [] {
        constexpr char kChannelKey[] = ZT_CHANNEL_KEY_TEXT;
        static_assert(sizeof(kChannelKey) == 17, "the channel key is 16 characters");
        const Bytes k1(kChannelKey, kChannelKey + crypto::kDesBlockSize);
        crypto::DesContext fresh{};
        crypto::DesSetKey(fresh, k1, kFixedKeySlot);
        return fresh;
    }();
    return store;
}

using TripleDesPass = int (*)(const crypto::DesContext&, ByteView, Bytes&);

int32_t runChannelCipher(TripleDesPass pass, ByteView challenge, ByteView data, Bytes& output) {
    // Empty data passes this check, since zero is a multiple of the block size.
    if (challenge.size() != kChallengeSize || data.size() % crypto::kDesBlockSize != 0) return ErrDataLength;
    crypto::DesContext store = fixedKeyStore();
    if (crypto::DesSetKey(store, challenge, kChallengeSlot) != 0) return ErrCrypto;
    // Collected aside so that a failing pass leaves the caller's output unchanged.
    Bytes result;
    result.reserve(data.size());
    if (pass(store, data, result) != 0) return ErrCrypto;
    output = std::move(result);
    return ResultOk;
}

}  // namespace

int32_t ChannelEncrypt(ByteView challenge, ByteView data, Bytes& output) {
    return runChannelCipher(&crypto::TripleDesEncryptEcb, challenge, data, output);
}

int32_t ChannelDecrypt(ByteView challenge, ByteView data, Bytes& output) {
    return runChannelCipher(&crypto::TripleDesDecryptEcb, challenge, data, output);
}

Bytes BuildChannelBlock(ByteView innerPayload) {
    Bytes block;
    // Five payload bytes use 7 and get one zero byte; six use 8 and get none.
    const std::size_t used = 2 + innerPayload.size();
    block.reserve((used + crypto::kDesBlockSize - 1) / crypto::kDesBlockSize * crypto::kDesBlockSize);
    appendBe16(block, static_cast<uint16_t>(innerPayload.size()));
    block.insert(block.end(), innerPayload.begin(), innerPayload.end());
    while (block.size() % crypto::kDesBlockSize != 0) block.push_back(0);
    return block;
}

int32_t ParseChannelAnswer(ByteView plaintext, uint16_t& status, Bytes& data) {
    if (plaintext.size() < kAnswerHeaderSize) return ErrFrameFormat;
    const std::size_t innerLength = readBe16(plaintext, 0);
    // For 00 05, status (2), sequence, two data bytes and one padding byte, the length is 5: 2 + 5
    // fits in 8, and the data runs from offset 5 to 7.
    if (innerLength < kMinimumInnerLength || 2 + innerLength > plaintext.size()) return ErrFrameFormat;
    status = readBe16(plaintext, 2);
    data.assign(plaintext.begin() + kAnswerHeaderSize, plaintext.begin() + 2 + innerLength);
    return ResultOk;
}

}  // namespace zt::reader::protocol
