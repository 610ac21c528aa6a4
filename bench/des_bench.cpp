// DesCrypt against OpenSSL's DES on one block (key schedule included, as in
// every encrypted exchange) and on 4 KiB.
#include <cstring>

#include <benchmark/benchmark.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include "common/bytes.h"
#include "crypto/des.h"
#include "crypto/des_crypt.h"

namespace {

using zt::Bytes;

constexpr std::size_t kBulkSize = 4096;

// Byte i is seed + 37 * i cut to eight bits, so seed 0x13 gives 0x13, 0x38, 0x5D, 0x82. As 37 is
// odd, the pattern repeats only after 256 bytes, and each run gets the same input.
Bytes patternBytes(std::size_t count, uint8_t seed) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + 37 * i);
    return b;
}

// Both libraries take their keys from the front of this buffer: bytes 0 to 7 for one key, 0 to 15
// for two.
const Bytes kKey24 = patternBytes(24, 0x13);

// keyLength must not exceed the 24 bytes of kKey24. Key and data are built before the loop, so
// their cost is not timed, and out is reused from one iteration to the next.
void runDesCrypt(benchmark::State& state, uint32_t mode, std::size_t keyLength, std::size_t dataLength) {
    const Bytes key(kKey24.begin(), kKey24.begin() + static_cast<std::ptrdiff_t>(keyLength));
    Bytes data = patternBytes(dataLength, 0x5A);
    Bytes out;
    for (auto _ : state) {
        zt::crypto::DesCrypt(mode, key, data, out);
        benchmark::DoNotOptimize(out.data());
        data[0] ^= out[0];  // each call depends on the last one
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataLength));
}

// Reads exactly 8 bytes, so a caller can point into the middle of a longer key. The unchecked
// setter is needed because the patterned bytes don't keep DES's odd parity: 0x82, for example, has
// two bits set.
DES_key_schedule opensslSchedule(const uint8_t* key) {
    DES_cblock block;
    std::memcpy(block, key, 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&block, &schedule);
    return schedule;
}

void runOpenSslDes(benchmark::State& state, std::size_t dataLength) {
    Bytes data = patternBytes(dataLength, 0x5A);
    Bytes out(dataLength);
    for (auto _ : state) {
        // Built inside the loop because DesCrypt is handed the raw key on each call; moving it out
        // would make the comparison uneven.
        DES_key_schedule k = opensslSchedule(kKey24.data());
        // dataLength must be a multiple of 8, since each step reads and writes a whole block: 4096
        // bytes make 512 steps.
        for (std::size_t at = 0; at < dataLength; at += 8) {
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(data.data() + at),
                            reinterpret_cast<DES_cblock*>(out.data() + at), &k, DES_ENCRYPT);
        }
        benchmark::DoNotOptimize(out.data());
        // Chains the iterations as runDesCrypt does; only the first block of the input changes.
        data[0] ^= out[0];
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataLength));
}

void runOpenSslDes3(benchmark::State& state, std::size_t dataLength) {
    Bytes data = patternBytes(dataLength, 0x5A);
    Bytes out(dataLength);
    for (auto _ : state) {
        DES_key_schedule k1 = opensslSchedule(kKey24.data());
        DES_key_schedule k2 = opensslSchedule(kKey24.data() + 8);
        for (std::size_t at = 0; at < dataLength; at += 8) {
            // Passing k1 again as the third key gives two-key triple DES, so 16 key bytes and two
            // schedules are enough.
            DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(data.data() + at),
                             reinterpret_cast<DES_cblock*>(out.data() + at), &k1, &k2, &k1, DES_ENCRYPT);
        }
        benchmark::DoNotOptimize(out.data());
        data[0] ^= out[0];
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataLength));
}

void BM_DesCrypt_Mode1_8B(benchmark::State& s) { runDesCrypt(s, 1, 8, 8); }
void BM_OpenSsl_Des_8B(benchmark::State& s) { runOpenSslDes(s, 8); }
// The 16-byte key matches the two schedules of runOpenSslDes3, its counterpart.
void BM_DesCrypt_Mode17_8B(benchmark::State& s) { runDesCrypt(s, 17, 16, 8); }
void BM_OpenSsl_Des3_8B(benchmark::State& s) { runOpenSslDes3(s, 8); }
void BM_DesCrypt_Mode1_4K(benchmark::State& s) { runDesCrypt(s, 1, 8, kBulkSize); }
void BM_OpenSsl_Des_4K(benchmark::State& s) { runOpenSslDes(s, kBulkSize); }
void BM_DesCrypt_Mode17_4K(benchmark::State& s) { runDesCrypt(s, 17, 16, kBulkSize); }
void BM_OpenSsl_Des3_4K(benchmark::State& s) { runOpenSslDes3(s, kBulkSize); }

// The engine's parts alone, to see where a one-block call spends its time.
void BM_Engine_KeySchedule(benchmark::State& state) {
    zt::crypto::DesSchedule schedule;
    uint64_t key = 0x133457799BBCDFF1u;
    for (auto _ : state) {
        zt::crypto::DesMakeSchedule(key, schedule);
        benchmark::DoNotOptimize(schedule);
        // The next key depends on the schedule just made, so the iterations can't overlap; the
        // unsigned sum may wrap.
        key += schedule.words[31];
    }
}

void BM_Engine_Block(benchmark::State& state) {
    zt::crypto::DesSchedule schedule;
    // Made once, outside the loop, so only the block operation is timed.
    zt::crypto::DesMakeSchedule(0x133457799BBCDFF1u, schedule);
    uint64_t block = 0x0123456789ABCDEFu;
    for (auto _ : state) {
        // The output is the next input, which measures the latency of dependent blocks.
        block = zt::crypto::DesEncrypt64(schedule, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 8));
}

void BM_OpenSsl_KeySchedule(benchmark::State& state) {
    // A copy of its own, equal to the first 8 bytes of kKey24, because the loop changes it.
    Bytes key = patternBytes(8, 0x13);
    for (auto _ : state) {
        DES_key_schedule k = opensslSchedule(key.data());
        benchmark::DoNotOptimize(k);
        // Feeds a word of the last of the 16 round keys back into the key, to chain the
        // iterations.
        key[0] = static_cast<uint8_t>(key[0] + k.ks[15].deslong[1]);
    }
}

// OpenSSL's one block on a ready schedule, beside BM_Engine_Block.
void BM_OpenSsl_Block(benchmark::State& state) {
    DES_key_schedule schedule = opensslSchedule(kKey24.data());
    DES_LONG block[2] = {0x01234567u, 0x89ABCDEFu};
    for (auto _ : state) {
        // Works in place on two 32-bit halves, so each result is the next input without a copy.
        DES_encrypt1(block, &schedule, DES_ENCRYPT);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 8));
}

BENCHMARK(BM_DesCrypt_Mode1_8B);
BENCHMARK(BM_OpenSsl_Des_8B);
BENCHMARK(BM_DesCrypt_Mode17_8B);
BENCHMARK(BM_OpenSsl_Des3_8B);
BENCHMARK(BM_DesCrypt_Mode1_4K);
BENCHMARK(BM_OpenSsl_Des_4K);
BENCHMARK(BM_DesCrypt_Mode17_4K);
BENCHMARK(BM_OpenSsl_Des3_4K);
BENCHMARK(BM_Engine_KeySchedule);
BENCHMARK(BM_OpenSsl_KeySchedule);
BENCHMARK(BM_Engine_Block);
BENCHMARK(BM_OpenSsl_Block);

}  // namespace
