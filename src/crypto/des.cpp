#include "crypto/des.h"

#include <bit>
#include <functional>

namespace zt::crypto {
namespace {

// FIPS 46-3 tables. Bit positions count from 1 at the most significant bit of
// the first byte, as the standard writes them.
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

constexpr uint8_t kRoundShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kPermutationP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// S1..S8, each four rows of sixteen.
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// ---- transcription checks: each table must be a proper selection --------

template <std::size_t N>
constexpr bool distinctWithin(const uint8_t (&table)[N], int low, int high) {
    bool seen[65] = {};
    for (uint8_t v : table) {
        if (v < low || v > high || seen[v]) return false;
        seen[v] = true;
    }
    return true;
}

constexpr bool sBoxRowsArePermutations() {
    for (const auto& box : kSBoxes) {
        for (int row = 0; row < 4; ++row) {
            unsigned mask = 0;
            for (int col = 0; col < 16; ++col) mask |= 1u << box[row * 16 + col];
            if (mask != 0xFFFF) return false;
        }
    }
    return true;
}

constexpr bool permutedChoice1SkipsParity() {
    for (uint8_t v : kPermutedChoice1) {
        if (v % 8 == 0) return false;
    }
    return true;
}

constexpr bool permutedChoice2SplitsHalves() {
    for (int i = 0; i < 24; ++i) {
        if (kPermutedChoice2[i] > 28 || kPermutedChoice2[i + 24] <= 28) return false;
    }
    return true;
}

static_assert(distinctWithin(kInitialPermutation, 1, 64));
static_assert(distinctWithin(kPermutedChoice1, 1, 64) && permutedChoice1SkipsParity());
static_assert(distinctWithin(kPermutedChoice2, 1, 56) && permutedChoice2SplitsHalves());
static_assert(distinctWithin(kPermutationP, 1, 32));
static_assert(sBoxRowsArePermutations());

// ---- derived tables --------------------------------------------------------

// Both halves of the block are kept rotated right by this many bits during the
// rounds: then the eight 6-bit groups of the expansion E lie in the low six
// bits of the four bytes of two words (r for S1, S3, S5, S7 and rotl(r, 4) for
// S2, S4, S6, S8), so each S-box index is a byte of a word.
constexpr int kHalfRotation = 3;

// S-box i followed by P, in the rotated domain, indexed by a whole byte: the
// two bits above each 6-bit group belong to its neighbours and are ignored,
// so taking a group needs no mask.
struct SpTables {
    uint32_t box[8][256];
};

constexpr SpTables makeSpTables() {
    SpTables sp{};
    for (int b = 0; b < 8; ++b) {
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 0x0F;
            const uint32_t substituted = uint32_t{kSBoxes[b][row * 16 + col]} << (28 - 4 * b);
            uint32_t permuted = 0;
            for (int i = 0; i < 32; ++i) {
                if ((substituted >> (32 - kPermutationP[i])) & 1u) permuted |= 1u << (31 - i);
            }
            for (int high = 0; high < 4; ++high) sp.box[b][(high << 6) | v] = std::rotr(permuted, kHalfRotation);
        }
    }
    return sp;
}

constexpr SpTables kSp = makeSpTables();

// Round-key layout: word 0 holds the key groups of S1, S3, S5, S7 and word 1
// those of S2, S4, S6, S8, each in the low six bits of bytes 3, 2, 1, 0
// (word 1 is stored rotated right by 4, to meet the half before its rotation).
// Packed here as one 64-bit value, word 0 in the high half.
constexpr int packedBitOfRoundKeyBit(int m) {
    const int group = m / 6;
    const int within = m % 6;
    return (group % 2 == 0 ? 32 : 0) + 8 * (3 - group / 2) + (5 - within);
}

// Permuted choice 1 from each key byte (its parity bit dropped, 7 bits left)
// to its contribution to C||D, C in bits 55..28 and D in bits 27..0.
struct Pc1Tables {
    uint64_t byte[8][128];
};

constexpr Pc1Tables makePc1Tables() {
    Pc1Tables t{};
    for (int b = 0; b < 8; ++b) {
        for (int v = 0; v < 128; ++v) {
            uint64_t cd = 0;
            for (int j = 0; j < 56; ++j) {
                const int n = kPermutedChoice1[j] - 1;
                if (n / 8 != b) continue;
                if ((v >> (6 - n % 8)) & 1) cd |= uint64_t{1} << (55 - j);
            }
            t.byte[b][v] = cd;
        }
    }
    return t;
}

constexpr Pc1Tables kPc1 = makePc1Tables();

// Permuted choice 2 from each 7-bit piece of C (pieces 0..3, most significant
// first) and of D (pieces 4..7) to its contribution to the round's two key
// words: word 0 in the low half of an entry, word 1 (already rotated right by
// 4) in the high half.
struct Pc2Tables {
    uint64_t piece[8][128];
};

constexpr Pc2Tables makePc2Tables() {
    Pc2Tables t{};
    for (int p = 0; p < 8; ++p) {
        for (int v = 0; v < 128; ++v) {
            const uint32_t half = uint32_t(v) << (21 - 7 * (p % 4));
            const int firstBit = p < 4 ? 1 : 29;
            uint64_t key = 0;
            for (int m = 0; m < 48; ++m) {
                const int n = kPermutedChoice2[m] - firstBit;  // 0..27 inside this half
                if (n < 0 || n > 27) continue;
                if ((half >> (27 - n)) & 1u) key |= uint64_t{1} << packedBitOfRoundKeyBit(m);
            }
            const auto word0 = static_cast<uint32_t>(key >> 32);
            const auto word1 = std::rotr(static_cast<uint32_t>(key), 4);
            t.piece[p][v] = (uint64_t{word1} << 32) | word0;
        }
    }
    return t;
}

// How far C and D have been rotated left when round i's key is taken.
struct CumulativeShifts {
    int before[16];
};

constexpr CumulativeShifts makeCumulativeShifts() {
    CumulativeShifts t{};
    int total = 0;
    for (int round = 0; round < 16; ++round) t.before[round] = total += kRoundShifts[round];
    return t;
}

constexpr CumulativeShifts kCumulativeShifts = makeCumulativeShifts();
static_assert(kCumulativeShifts.before[15] == 28, "C and D come back round after sixteen rounds");

constexpr Pc2Tables kPc2 = makePc2Tables();

// ---- block function --------------------------------------------------------

constexpr void swapBits(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
    const uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

constexpr void initialPermutation(uint32_t& left, uint32_t& right) {
    swapBits(left, right, 4, 0x0F0F0F0Fu);
    swapBits(left, right, 16, 0x0000FFFFu);
    swapBits(right, left, 2, 0x33333333u);
    swapBits(right, left, 8, 0x00FF00FFu);
    swapBits(left, right, 1, 0x55555555u);
}

constexpr void finalPermutation(uint32_t& left, uint32_t& right) {
    swapBits(left, right, 1, 0x55555555u);
    swapBits(right, left, 8, 0x00FF00FFu);
    swapBits(right, left, 2, 0x33333333u);
    swapBits(left, right, 16, 0x0000FFFFu);
    swapBits(left, right, 4, 0x0F0F0F0Fu);
}

constexpr uint64_t permuteByTable(uint64_t block, bool inverse) {
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i) {
        const int from = kInitialPermutation[i] - 1;
        if (!inverse && ((block >> (63 - from)) & 1u)) out |= uint64_t{1} << (63 - i);
        if (inverse && ((block >> (63 - i)) & 1u)) out |= uint64_t{1} << (63 - from);
    }
    return out;
}

// The bit swaps are linear, so agreeing with the table on every single-bit
// block proves them equal.
constexpr bool swapsMatchTable(bool inverse) {
    for (int i = 0; i < 64; ++i) {
        const uint64_t block = uint64_t{1} << i;
        uint32_t left = static_cast<uint32_t>(block >> 32);
        uint32_t right = static_cast<uint32_t>(block);
        if (inverse) {
            finalPermutation(left, right);
        } else {
            initialPermutation(left, right);
        }
        if (((uint64_t{left} << 32) | right) != permuteByTable(block, inverse)) return false;
    }
    return true;
}

static_assert(swapsMatchTable(false) && swapsMatchTable(true));

// Hides a value's origin from the optimiser. Without it the eight table words
// of a round are folded in one long chain of xors, and each round waits for
// them one after another instead of two levels of a tree.
template <typename Word>
inline Word keepApart(Word v) {
    __asm__("" : "+r"(v));
    return v;
}

// w[0] ^ ... ^ w[7] as a balanced tree, for the same reason.
template <typename Word>
inline Word xorTree(const Word (&w)[8]) {
    const Word low = keepApart(keepApart(w[0] ^ w[1]) ^ keepApart(w[2] ^ w[3]));
    const Word high = keepApart(keepApart(w[4] ^ w[5]) ^ keepApart(w[6] ^ w[7]));
    return low ^ high;
}

// The permutations by table, for the single block, where their latency
// counts: each byte of the input sends its eight bits to one bit position of
// the eight output bytes, and that position moves by one bit from one input
// byte to the next (by a byte-dependent shift for the final permutation). So
// one table of the first byte's contribution, shifted, covers every byte.
constexpr int kInitialByteShift[8] = {0, -1, -2, -3, -4, -5, -6, -7};  // negative: to the left
constexpr int kFinalByteShift[8] = {0, 2, 4, 6, -1, 1, 3, 5};

constexpr uint64_t shiftRight(uint64_t v, int shift) { return shift >= 0 ? v >> shift : v << -shift; }

constexpr uint64_t contributionOfByte(uint64_t firstByteContribution, const int (&shifts)[8], int byte) {
    return shiftRight(firstByteContribution, shifts[byte]);
}

// The halves of the initial permutation of byte 0, already rotated into the
// round domain; a left shift by up to 7 of them is a left rotation there.
struct InitialTables {
    uint32_t left[256];
    uint32_t right[256];
};

constexpr InitialTables makeInitialTables() {
    InitialTables t{};
    for (int v = 0; v < 256; ++v) {
        const uint64_t permuted = permuteByTable(uint64_t(v) << 56, false);
        t.left[v] = std::rotr(static_cast<uint32_t>(permuted >> 32), kHalfRotation);
        t.right[v] = std::rotr(static_cast<uint32_t>(permuted), kHalfRotation);
    }
    return t;
}

struct FinalTable {
    uint64_t byte0[256];
};

constexpr FinalTable makeFinalTable() {
    FinalTable t{};
    for (int v = 0; v < 256; ++v) t.byte0[v] = permuteByTable(uint64_t(v) << 56, true);
    return t;
}

constexpr InitialTables kInitialTables = makeInitialTables();
constexpr FinalTable kFinalTable = makeFinalTable();

constexpr bool byteShiftsHold(const int (&shifts)[8], bool inverse) {
    for (int byte = 0; byte < 8; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const uint64_t v = uint64_t{1} << bit;
            const uint64_t first = permuteByTable(v << 56, inverse);
            if (contributionOfByte(first, shifts, byte) != permuteByTable(v << (56 - 8 * byte), inverse)) return false;
        }
    }
    return true;
}

static_assert(byteShiftsHold(kInitialByteShift, false) && byteShiftsHold(kFinalByteShift, true));

constexpr uint32_t byteOf(uint64_t block, int byte) { return static_cast<uint32_t>(block >> (56 - 8 * byte)) & 0xFF; }

// The initial permutation's parts of each half in the round domain; their
// bits do not overlap, so xor joins them as well as or.
struct InitialParts {
    uint32_t left[8];
    uint32_t right[8];
};

inline InitialParts initialByTable(uint64_t block) {
    InitialParts parts;
    for (int byte = 0; byte < 8; ++byte) {
        parts.left[byte] = std::rotl(kInitialTables.left[byteOf(block, byte)], byte);
        parts.right[byte] = std::rotl(kInitialTables.right[byteOf(block, byte)], byte);
    }
    return parts;
}

// Final permutation of high || low, both still in the round domain.
inline uint64_t finalByTable(uint32_t high, uint32_t low) {
    const uint32_t halves[2] = {std::rotl(high, kHalfRotation), std::rotl(low, kHalfRotation)};
    uint64_t part[8];
    for (int byte = 0; byte < 8; ++byte) {
        const uint32_t value = (halves[byte / 4] >> (24 - 8 * (byte % 4))) & 0xFF;
        part[byte] = contributionOfByte(kFinalTable.byte0[value], kFinalByteShift, byte);
    }
    return xorTree(part);
}

// half ^= f(r) for one round with round-key words k0 and k1.
inline uint32_t feistelInto(uint32_t half, uint32_t r, uint32_t k0, uint32_t k1) {
    const auto& sp = kSp.box;
    const uint32_t a = r ^ k0;
    const uint32_t b = std::rotl(r ^ k1, 4);
    const uint32_t s0 = keepApart(sp[0][a >> 24] ^ sp[2][(a >> 16) & 0xFF]);
    const uint32_t s1 = keepApart(sp[4][(a >> 8) & 0xFF] ^ sp[6][a & 0xFF]);
    const uint32_t s2 = keepApart(sp[1][b >> 24] ^ sp[3][(b >> 16) & 0xFF]);
    const uint32_t s3 = keepApart(sp[5][(b >> 8) & 0xFF] ^ sp[7][b & 0xFF]);
    return (half ^ keepApart(s0 ^ s1)) ^ keepApart(s2 ^ s3);
}

// One round of the single-block path. It takes the round's inputs already
// keyed (xa = r ^ k0, xb = r ^ k1) and answers half ^ f(r); the next round's
// keyed inputs are formed from the same table words at once (half ^ nextK ^
// f), so no key xor waits at the start of a round.
struct KeyedHalf {
    uint32_t xa;
    uint32_t xb;
};

inline uint32_t singleRound(uint32_t half, KeyedHalf& keyed, uint32_t nextK0, uint32_t nextK1) {
    const auto& sp = kSp.box;
    const uint32_t xa = keyed.xa;
    const uint32_t xb = keyed.xb;
    // The b groups are those of rotl(xb, 4), taken straight from xb.
    const uint32_t s0 = keepApart(sp[0][xa >> 24] ^ sp[6][xa & 0xFF]);
    const uint32_t s1 = keepApart(sp[4][(xa >> 8) & 0xFF] ^ sp[2][(xa >> 16) & 0xFF]);
    const uint32_t t0 = keepApart(sp[1][(xb >> 20) & 0xFF] ^ sp[3][(xb >> 12) & 0xFF]);
    const uint32_t t1 = keepApart(sp[5][(xb >> 4) & 0xFF] ^ sp[7][std::rotl(xb, 4) & 0xFF]);
    const uint32_t t = keepApart(t0 ^ t1);
    const auto combine = [&](uint32_t early) { return keepApart(keepApart(s0 ^ early) ^ s1) ^ t; };
    keyed.xa = combine(half ^ nextK0);
    keyed.xb = combine(half ^ nextK1);
    return combine(half);
}

// Sixteen rounds of one block in the round domain: (L0, R0) in, (R16, L16)
// out, which is what the final permutation takes and what the next pass of
// triple DES starts from.
template <bool Decrypt>
inline void sixteenRounds(const DesSchedule& schedule, uint32_t& left, uint32_t& right) {
    const uint32_t* k = schedule.words.data();
    const auto key0 = [k](int round) { return round == 16 ? 0 : k[2 * (Decrypt ? 15 - round : round)]; };
    const auto key1 = [k](int round) { return round == 16 ? 0 : k[2 * (Decrypt ? 15 - round : round) + 1]; };
    KeyedHalf keyed{right ^ key0(0), right ^ key1(0)};
#pragma GCC unroll 16
    for (int round = 0; round < 16; ++round) {
        const uint32_t next = singleRound(left, keyed, key0(round + 1), key1(round + 1));
        left = right;
        right = next;
    }
    // The last round's halves are not swapped back.
    std::swap(left, right);
}

// Kept out of line, as tripleBlock: inlined into the long ECB loops their
// rounds lose registers to the surrounding code and spill.
template <bool Decrypt>
[[gnu::noinline]] uint64_t cryptBlock(const DesSchedule& schedule, uint64_t block) {
    const InitialParts initial = initialByTable(block);
    uint32_t left = xorTree(initial.left);
    uint32_t right = xorTree(initial.right);
    sixteenRounds<Decrypt>(schedule, left, right);
    return finalByTable(left, right);
}

// EDE (or DED) on one block: the final permutation of one pass and the
// initial permutation of the next cancel, so only the outer ones are done.
template <bool Decrypt>
[[gnu::noinline]] uint64_t tripleBlock(const DesSchedule& first, const DesSchedule& middle, const DesSchedule& last,
                            uint64_t block) {
    const InitialParts initial = initialByTable(block);
    uint32_t left = xorTree(initial.left);
    uint32_t right = xorTree(initial.right);
    sixteenRounds<Decrypt>(first, left, right);
    sixteenRounds<!Decrypt>(middle, left, right);
    sixteenRounds<Decrypt>(last, left, right);
    return finalByTable(left, right);
}

// `Lanes` independent blocks enciphered side by side. One block's rounds are
// a chain of dependent table loads; interleaving blocks fills the gaps.
template <std::size_t Lanes>
struct LaneHalves {
    uint32_t left[Lanes];
    uint32_t right[Lanes];
};

template <std::size_t Lanes>
inline LaneHalves<Lanes> enterRounds(const uint64_t (&blocks)[Lanes]) {
    LaneHalves<Lanes> h;
    for (std::size_t i = 0; i < Lanes; ++i) {
        h.left[i] = static_cast<uint32_t>(blocks[i] >> 32);
        h.right[i] = static_cast<uint32_t>(blocks[i]);
        initialPermutation(h.left[i], h.right[i]);
        h.left[i] = std::rotr(h.left[i], kHalfRotation);
        h.right[i] = std::rotr(h.right[i], kHalfRotation);
    }
    return h;
}

// Sixteen rounds on every lane: (L0, R0) in, (R16, L16) out, as sixteenRounds.
template <bool Decrypt, std::size_t Lanes>
inline void lanesRounds(const DesSchedule& schedule, LaneHalves<Lanes>& h) {
    const uint32_t* k = schedule.words.data();
#pragma GCC unroll 8
    for (int round = 0; round < 16; round += 2) {
        const int a = Decrypt ? 15 - round : round;
        const int b = Decrypt ? 14 - round : round + 1;
        for (std::size_t i = 0; i < Lanes; ++i) h.left[i] = feistelInto(h.left[i], h.right[i], k[2 * a], k[2 * a + 1]);
        for (std::size_t i = 0; i < Lanes; ++i) h.right[i] = feistelInto(h.right[i], h.left[i], k[2 * b], k[2 * b + 1]);
    }
    for (std::size_t i = 0; i < Lanes; ++i) std::swap(h.left[i], h.right[i]);
}

template <std::size_t Lanes>
inline void leaveRounds(LaneHalves<Lanes>& h, uint64_t (&blocks)[Lanes]) {
    for (std::size_t i = 0; i < Lanes; ++i) {
        h.left[i] = std::rotl(h.left[i], kHalfRotation);
        h.right[i] = std::rotl(h.right[i], kHalfRotation);
        finalPermutation(h.left[i], h.right[i]);
        blocks[i] = (uint64_t{h.left[i]} << 32) | h.right[i];
    }
}

template <bool Decrypt, std::size_t Lanes>
inline void cryptLanes(const DesSchedule& schedule, uint64_t (&blocks)[Lanes]) {
    if constexpr (Lanes == 1) {
        blocks[0] = cryptBlock<Decrypt>(schedule, blocks[0]);
    } else {
        LaneHalves<Lanes> h = enterRounds(blocks);
        lanesRounds<Decrypt>(schedule, h);
        leaveRounds(h, blocks);
    }
}

// EDE (or DED) on every lane, the inner permutations skipped as in tripleBlock.
template <bool Decrypt, std::size_t Lanes>
inline void tripleLanes(const DesSchedule& first, const DesSchedule& middle, const DesSchedule& last,
                        uint64_t (&blocks)[Lanes]) {
    if constexpr (Lanes == 1) {
        blocks[0] = tripleBlock<Decrypt>(first, middle, last, blocks[0]);
    } else {
        LaneHalves<Lanes> h = enterRounds(blocks);
        lanesRounds<Decrypt>(first, h);
        lanesRounds<!Decrypt>(middle, h);
        lanesRounds<Decrypt>(last, h);
        leaveRounds(h, blocks);
    }
}

inline uint64_t loadBlock(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

inline void storeBlock(uint64_t v, uint8_t* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// Four blocks side by side fit the registers of x86-64 best; more spill.
constexpr std::size_t kBulkLanes = 4;

// Applies `cipher` (callable on an array of 1, 2 or 4 blocks) to every block
// of `size` bytes from `in` to `out`, the widest groups first.
template <std::size_t Lanes = kBulkLanes, typename Cipher>
inline void forEachBlock(const uint8_t* in, uint8_t* out, std::size_t size, Cipher cipher) {
    constexpr std::size_t group = Lanes * kDesBlockSize;
    std::size_t at = 0;
    for (; at + group <= size; at += group) {
        uint64_t blocks[Lanes];
        for (std::size_t i = 0; i < Lanes; ++i) blocks[i] = loadBlock(in + at + i * kDesBlockSize);
        cipher(blocks);
        for (std::size_t i = 0; i < Lanes; ++i) storeBlock(blocks[i], out + at + i * kDesBlockSize);
    }
    if constexpr (Lanes > 1) forEachBlock<Lanes / 2>(in + at, out + at, size - at, cipher);
}

bool slotLoaded(const DesContext& store, uint8_t slot) {
    return slot < kDesSlotCount && ((store.loaded >> slot) & 1u) != 0;
}

int cryptOneBlock(const DesContext& store, ByteView block, Bytes& output, uint8_t slot, bool decrypt) {
    if (block.size() != kDesBlockSize) return kDesBadDataLength;
    if (!slotLoaded(store, slot)) return kDesSlotNotLoaded;
    const DesSchedule& schedule = store.slots[slot];
    const uint64_t in = loadBlock(block.data());
    output.resize(kDesBlockSize);
    storeBlock(decrypt ? DesDecrypt64(schedule, in) : DesEncrypt64(schedule, in), output.data());
    return 0;
}

bool viewsInto(ByteView data, const Bytes& vector) {
    const std::less_equal<const uint8_t*> notAfter;
    return notAfter(vector.data(), data.data()) && !notAfter(vector.data() + vector.capacity(), data.data());
}

int cryptEcb(const DesContext& store, ByteView data, Bytes& output, uint8_t slot, bool decrypt) {
    if (data.size() % kDesBlockSize != 0) return kDesBadDataLength;
    if (data.empty()) return 0;
    if (!slotLoaded(store, slot)) return kDesSlotNotLoaded;
    // Growing the output would move data that is a view into it.
    if (viewsInto(data, output)) {
        const Bytes copy(data.begin(), data.end());
        return cryptEcb(store, copy, output, slot, decrypt);
    }
    const DesSchedule& schedule = store.slots[slot];
    const std::size_t start = output.size();
    output.resize(start + data.size());
    uint8_t* out = output.data() + start;
    if (decrypt) {
        forEachBlock(data.data(), out, data.size(), [&](auto& blocks) { cryptLanes<true>(schedule, blocks); });
    } else {
        forEachBlock(data.data(), out, data.size(), [&](auto& blocks) { cryptLanes<false>(schedule, blocks); });
    }
    return 0;
}

// EDE over whole data: ECB keeps blocks independent, so running the three
// passes block by block gives what three whole-data passes give. The passes'
// slots are checked in the order the passes run.
int tripleEcb(const DesContext& store, ByteView data, Bytes& output, bool decrypt) {
    if (data.size() % kDesBlockSize != 0) return kDesBadDataLength;
    if (data.empty()) {
        output.clear();
        return 0;
    }
    const uint8_t outer = slotLoaded(store, 2) ? 2 : 0;
    if (!slotLoaded(store, decrypt ? outer : 0) || !slotLoaded(store, 1) || !slotLoaded(store, 0)) {
        return kDesSlotNotLoaded;
    }
    const DesSchedule& first = store.slots[decrypt ? outer : 0];
    const DesSchedule& middle = store.slots[1];
    const DesSchedule& last = store.slots[decrypt ? 0 : outer];
    // In place unless the data is a view into the output.
    Bytes separate;
    Bytes& result = viewsInto(data, output) ? separate : output;
    result.resize(data.size());
    if (decrypt) {
        forEachBlock(data.data(), result.data(), data.size(), [&](auto& blocks) {
            tripleLanes<true>(first, middle, last, blocks);
        });
    } else {
        forEachBlock(data.data(), result.data(), data.size(), [&](auto& blocks) {
            tripleLanes<false>(first, middle, last, blocks);
        });
    }
    if (&result == &separate) output = std::move(separate);
    return 0;
}

}  // namespace

void DesMakeSchedule(uint64_t key, DesSchedule& schedule) {
    uint64_t cd = 0;
    for (int b = 0; b < 8; ++b) cd |= kPc1.byte[b][(key >> (57 - 8 * b)) & 0x7F];
    // Each 28-bit half twice over, side by side: a left rotation by any total
    // is then one right shift, and every round reads its pieces straight off.
    constexpr uint64_t kTwice = (uint64_t{1} << 28) | 1;
    const uint64_t c2 = ((cd >> 28) & 0x0FFFFFFFu) * kTwice;
    const uint64_t d2 = (cd & 0x0FFFFFFFu) * kTwice;
#pragma GCC unroll 16
    for (int round = 0; round < 16; ++round) {
        const int shift = 28 - kCumulativeShifts.before[round];
        const auto piece = [shift](uint64_t twice, int p) { return (twice >> (shift + 21 - 7 * p)) & 0x7F; };
        const uint64_t fromC = (kPc2.piece[0][piece(c2, 0)] | kPc2.piece[1][piece(c2, 1)]) |
                               (kPc2.piece[2][piece(c2, 2)] | kPc2.piece[3][piece(c2, 3)]);
        const uint64_t fromD = (kPc2.piece[4][piece(d2, 0)] | kPc2.piece[5][piece(d2, 1)]) |
                               (kPc2.piece[6][piece(d2, 2)] | kPc2.piece[7][piece(d2, 3)]);
        const uint64_t words = fromC | fromD;
        schedule.words[2 * round] = static_cast<uint32_t>(words);
        schedule.words[2 * round + 1] = static_cast<uint32_t>(words >> 32);
    }
}

uint64_t DesEncrypt64(const DesSchedule& schedule, uint64_t block) {
    return cryptBlock<false>(schedule, block);
}

uint64_t DesDecrypt64(const DesSchedule& schedule, uint64_t block) {
    return cryptBlock<true>(schedule, block);
}

int DesSetKey(DesContext& store, ByteView key, uint8_t slot) {
    if (key.size() != kDesBlockSize) return kDesBadKeyLength;
    if (slot >= kDesSlotCount) return kDesBadSlot;
    DesMakeSchedule(loadBlock(key.data()), store.slots[slot]);
    store.loaded = static_cast<uint8_t>(store.loaded | (1u << slot));
    return 0;
}

int DesEncryptBlock(const DesContext& store, ByteView block, Bytes& output, uint8_t slot) {
    return cryptOneBlock(store, block, output, slot, false);
}

int DesDecryptBlock(const DesContext& store, ByteView block, Bytes& output, uint8_t slot) {
    return cryptOneBlock(store, block, output, slot, true);
}

int DesEncryptEcb(const DesContext& store, ByteView data, Bytes& output, uint8_t slot) {
    return cryptEcb(store, data, output, slot, false);
}

int DesDecryptEcb(const DesContext& store, ByteView data, Bytes& output, uint8_t slot) {
    return cryptEcb(store, data, output, slot, true);
}

int TripleDesEncryptEcb(const DesContext& store, ByteView data, Bytes& output) {
    return tripleEcb(store, data, output, false);
}

int TripleDesDecryptEcb(const DesContext& store, ByteView data, Bytes& output) {
    return tripleEcb(store, data, output, true);
}

}  // namespace zt::crypto
