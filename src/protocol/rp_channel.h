// The encrypted channel of RP readers: two-key triple DES in ECB mode with
// K1 = the first half of the channel key and K2 = the device's 8-byte
// challenge, over length-prefixed, zero-padded blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace zt::reader::protocol {

inline constexpr std::size_t kChallengeSize = 8;

// Both answer ResultOk and replace `output`, or refuse with ErrDataLength
// (data not whole 8-byte blocks, or a challenge that is not 8 bytes) and
// leave `output` alone. Every call works on its own copy of the key store,
// so readers on different threads never see each other's challenge.
int32_t ChannelEncrypt(ByteView challenge, ByteView data, Bytes& output);
int32_t ChannelDecrypt(ByteView challenge, ByteView data, Bytes& output);

// Request plaintext: the inner payload's length (16-bit, high byte first),
// the inner payload, zero bytes up to the next multiple of 8. The payload
// must be shorter than 64 KiB.
Bytes BuildChannelBlock(ByteView innerPayload);

// Answer plaintext: length k (16-bit), status word (16-bit), a sequence byte,
// k - 3 bytes of answer data, padding. Answers ResultOk with `status` and
// `data` set, or ErrFrameFormat for a block too short for its own fields
// (then neither output is touched).
int32_t ParseChannelAnswer(ByteView plaintext, uint16_t& status, Bytes& data);

}  // namespace zt::reader::protocol
