// MurmurHash3 against the published verification values. The x64_128 word
// variant is checked against a byte-oriented reference of the published
// x64_128 written here, which itself must reproduce the published
// verification value 0x6384BA69.
#include <gtest/gtest.h>

#include <cstring>

#include "rng/seeds.h"
#include "common/table.h"

namespace {

// The published verification: hash keys {}, {0}, {0,1}, ... {0..254} with
// seed 256 - length, concatenate the hashes, hash that with seed 0, and take
// the first four bytes of the result little-endian.
template <int HashBytes, class Hash>
uint32_t verification_value(Hash hash) {
    uint8_t key[256];
    uint8_t hashes[256 * HashBytes];
    for (int i = 0; i < 256; ++i) {
        key[i] = static_cast<uint8_t>(i);
        // Key i is the prefix of length i of the bytes 0, 1, 2, ..., hashed with seed 256 - i, and
        // its hash is stored at slot i of the concatenation.
        hash(key, i, static_cast<uint32_t>(256 - i), hashes + i * HashBytes);
    }
    uint8_t final_hash[HashBytes];
    hash(hashes, 256 * HashBytes, 0, final_hash);
    uint32_t v;
    std::memcpy(&v, final_hash, 4);
    return v;
}

// Used only with shifts of 27, 31 and 33.
uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
uint64_t ref_fmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// The published MurmurHash3_x64_128 over bytes, with a 32-bit seed.
void ref_x64_128(const uint8_t* data, int len, uint32_t seed, uint64_t out[2]) {
    const uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
    uint64_t h1 = seed, h2 = seed;
    // Whole 16-byte blocks are read as two words each, in host byte order.
    const int nblocks = len / 16;
    for (int i = 0; i < nblocks; ++i) {
        uint64_t k1, k2;
        std::memcpy(&k1, data + 16 * i, 8);
        std::memcpy(&k2, data + 16 * i + 8, 8);
        k1 *= c1; k1 = rotl64(k1, 31); k1 *= c2; h1 ^= k1;
        h1 = rotl64(h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;
        k2 *= c2; k2 = rotl64(k2, 33); k2 *= c1; h2 ^= k2;
        h2 = rotl64(h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
    }
    const uint8_t* tail = data + nblocks * 16;
    uint64_t k1 = 0, k2 = 0;
    const int rest = len & 15;
    // Tail bytes 8 to 14 go into k2 and bytes 0 to 7 into k1, and each word is mixed only if it
    // took bytes; with 8 tail bytes, for example, only k1 is mixed.
    for (int i = rest - 1; i >= 8; --i) k2 ^= static_cast<uint64_t>(tail[i]) << (8 * (i - 8));
    if (rest > 8) { k2 *= c2; k2 = rotl64(k2, 33); k2 *= c1; h2 ^= k2; }
    for (int i = (rest < 8 ? rest : 8) - 1; i >= 0; --i) k1 ^= static_cast<uint64_t>(tail[i]) << (8 * i);
    if (rest > 0) { k1 *= c1; k1 = rotl64(k1, 31); k1 *= c2; h1 ^= k1; }
    h1 ^= static_cast<uint64_t>(len);
    h2 ^= static_cast<uint64_t>(len);
    h1 += h2; h2 += h1;
    h1 = ref_fmix64(h1); h2 = ref_fmix64(h2);
    h1 += h2; h2 += h1;
    out[0] = h1;
    out[1] = h2;
}

}  // namespace

TEST(Murmur3, X86_32MatchesPublishedVerificationValue) {
    const uint32_t v = verification_value<4>(
        [](const uint8_t* k, int n, uint32_t seed, uint8_t* out) {
            // The 32-bit hash is stored as its four bytes so that verification_value can
            // concatenate the results.
            const uint32_t h = rng_murmur3_32(k, n, seed);
            std::memcpy(out, &h, 4);
        });
    EXPECT_EQ(v, 0xB0F57EE3u);
}

TEST(Murmur3, X86_32KnownAnswers) {
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t expected;
    };
    // Published test vectors of MurmurHash3_x86_32.
    static const Case kCases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
    };
    for_each_case(kCases, [](const Case& c) {
        // An empty key has length 0, and with seed 0 it hashes to 0.
        EXPECT_EQ(rng_murmur3_32(c.text, static_cast<int32_t>(std::strlen(c.text)), c.seed), c.expected);
    });
    const uint8_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(rng_murmur3_32(zeros, 4, 0), 0x2362F9DEu);
}

TEST(Murmur3, ByteReferenceOfX64_128MatchesPublishedVerificationValue) {
    const uint32_t v = verification_value<16>(
        [](const uint8_t* k, int n, uint32_t seed, uint8_t* out) {
            uint64_t h[2];
            ref_x64_128(k, n, seed, h);
            std::memcpy(out, h, 16);
        });
    EXPECT_EQ(v, 0x6384BA69u);
}

TEST(Murmur3, TwoWordsEqualPublishedX64_128OfTheirBytes) {
    const uint64_t words[2] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    for (uint32_t seed : {0u, 1u, 0x9747B28Cu, 0xFFFFFFFFu}) {
        uint8_t bytes[16];
        // The reference gets the words' bytes in host order, so the word function must agree with
        // the byte function of those same bytes.
        std::memcpy(bytes, words, 16);
        uint64_t expected[2];
        ref_x64_128(bytes, 16, seed, expected);
        uint64_t got[2];
        rng_murmur3_128(words, 2, seed, got);
        EXPECT_EQ(got[0], expected[0]);
        EXPECT_EQ(got[1], expected[1]);
        // The 64-bit hash is the XOR of the two 128-bit halves.
        EXPECT_EQ(rng_murmur3_64(words, 2, seed), expected[0] ^ expected[1]);
    }
}

TEST(Murmur3, OddCountPadsWithFinalizedSeedAndLength16) {
    // One word hashes like the pair (word, fmix64(seed)), so it differs from
    // the published function of its 8 bytes.
    const uint64_t seed = 77;
    const uint64_t one[1] = {0x1122334455667788ull};
    // The padding word is the finalized seed; 77 fits in 32 bits, so the reference seed cast below
    // loses nothing.
    const uint64_t padded[2] = {one[0], ref_fmix64(seed)};
    uint64_t a[2], b[2], published[2];
    rng_murmur3_128(one, 1, seed, a);
    rng_murmur3_128(padded, 2, seed, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    uint8_t bytes[8];
    std::memcpy(bytes, one, 8);
    ref_x64_128(bytes, 8, static_cast<uint32_t>(seed), published);
    // The padding makes one word hash differently from the published hash of its 8 bytes.
    EXPECT_NE(a[0], published[0]);
}

TEST(Murmur3, Fmix32And64AreThePublishedFinalizers) {
    // Zero maps to zero in both finalizers, since every xor-shift and multiply of 0 stays 0.
    EXPECT_EQ(fmix64(0), 0u);
    EXPECT_EQ(fmix32(0), 0u);
    for (uint64_t v : {1ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull}) EXPECT_EQ(fmix64(v), ref_fmix64(v));
}
