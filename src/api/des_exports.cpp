// DES and triple-DES exports on plain buffers and on hexadecimal text.
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/hex.h"
#include "common/result_codes.h"
#include "crypto/des_crypt.h"
#include "ztReader.h"

namespace {

using zt::ByteView;
using zt::Bytes;

// Runs the engine on caller buffers; the output is written only on success.
int32_t cryptBuffers(uint32_t mode, const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                     std::size_t length, uint8_t* output) {
    // A null key or null data is accepted when its length is 0, leaving the engine to judge the
    // empty view. The output pointer is required in every case.
    if ((key == nullptr && keyLength != 0) || (data == nullptr && length != 0) || output == nullptr) {
        return zt::ErrParameter;
    }
    // The engine writes into its own vector, so `output` may be the same buffer as `data`.
    Bytes result;
    const int32_t status = zt::crypto::DesCrypt(mode, ByteView(key, keyLength), ByteView(data, length), result);
    if (status != zt::ResultOk) return status;
    // The number of bytes written is the engine's result size, not `length`; the caller's buffer
    // must have room for that many.
    std::memcpy(output, result.data(), result.size());
    return zt::ResultOk;
}

// A hex text of the HEX form: an even number of characters, decoded as a
// whole; a text without any byte in it becomes an empty vector.
int32_t hexArgument(const char* text, Bytes& bytes) {
    const std::string whole(text);
    // An odd count is refused before decoding: "ABC" would leave half a byte over.
    if (whole.size() % 2 != 0) return zt::ErrDataLength;
    bytes.clear();
    // A failed parse is not reported here. The vector is emptied of whatever the parser left in it
    // and the answer stays ResultOk, so DesCrypt then receives an empty key or empty data and
    // decides the result.
    if (!whole.empty() && zt::parseHexText(whole, bytes) < 0) bytes.clear();
    return zt::ResultOk;
}

int16_t legacyCrypt(uint32_t mode, const uint8_t* key, int16_t keyLength, const uint8_t* data, uint32_t length,
                    uint8_t* output) {
    // Must come before the cast: a key length of -1 would otherwise become a huge std::size_t and
    // the view would run far beyond the key.
    if (keyLength < 0) return zt::ErrDataLength;
    return static_cast<int16_t>(
        cryptBuffers(mode, key, static_cast<std::size_t>(keyLength), data, length, output));
}

}  // namespace

// The mode goes to the engine unchanged, whereas the legacy exports below fix it themselves. An
// exception is answered as ErrCrypto.
extern "C" int32_t ztEntrdes(uint8_t mode, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                             uint32_t length, uint8_t* output) {
    try {
        return cryptBuffers(mode, key, keyLength, data, length, output);
    } catch (...) {
        return zt::ErrCrypto;
    }
}

extern "C" int32_t ztEntrdes_HEX(uint8_t mode, const char* keyHex, const char* dataHex, char* outputHex) {
    try {
        if (keyHex == nullptr || dataHex == nullptr || outputHex == nullptr) return zt::ErrParameter;
        Bytes key;
        Bytes data;
        // The key is decoded first, so when both texts have an odd length the answer comes from
        // the key. Neither failure touches `outputHex`.
        if (const int32_t status = hexArgument(keyHex, key); status != zt::ResultOk) return status;
        if (const int32_t status = hexArgument(dataHex, data); status != zt::ResultOk) return status;
        Bytes result;
        if (const int32_t status = zt::crypto::DesCrypt(mode, key, data, result); status != zt::ResultOk) {
            return status;
        }
        std::string text;
        const int32_t written = zt::appendHexText(result, text);
        if (written < 0) return written;
        // The extra byte is the terminator that c_str() supplies. An 8-byte result gives 16
        // characters, so 17 bytes are written, while the returned count leaves the zero byte out.
        std::memcpy(outputHex, text.c_str(), text.size() + 1);
        return written;
    } catch (...) {
        return zt::ErrCrypto;
    }
}

// Same path as DES_Decrypt with only the mode changed. The key length comes from the caller as a
// signed 16-bit value, which is why legacyCrypt tests its sign.
extern "C" int16_t DES_Encrypt(const uint8_t* key, int16_t keyLength, const uint8_t* data, uint32_t length,
                               uint8_t* output) {
    try {
        return legacyCrypt(zt::crypto::kDesModeEncrypt, key, keyLength, data, length, output);
    } catch (...) {
        return zt::ErrCrypto;
    }
}

extern "C" int16_t DES_Decrypt(const uint8_t* key, int16_t keyLength, const uint8_t* data, uint32_t length,
                               uint8_t* output) {
    try {
        return legacyCrypt(zt::crypto::kDesModeDecrypt, key, keyLength, data, length, output);
    } catch (...) {
        return zt::ErrCrypto;
    }
}

// Takes no key length: exactly 8 bytes are read from `key`, so it must point to at least that
// many. The 16-bit `length` limits one call to 65535 bytes.
extern "C" int16_t ic_encrypt(const uint8_t* key, const uint8_t* data, uint16_t length, uint8_t* output) {
    try {
        return legacyCrypt(zt::crypto::kDesModeEncrypt, key, 8, data, length, output);
    } catch (...) {
        return zt::ErrCrypto;
    }
}

// Reads 8 key bytes like ic_encrypt; only the mode differs.
extern "C" int16_t ic_decrypt(const uint8_t* key, const uint8_t* data, uint16_t length, uint8_t* output) {
    try {
        return legacyCrypt(zt::crypto::kDesModeDecrypt, key, 8, data, length, output);
    } catch (...) {
        return zt::ErrCrypto;
    }
}
