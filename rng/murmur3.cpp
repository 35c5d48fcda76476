// MurmurHash3: the published x86_32 function over bytes, and the x64_128
// block steps over whole 64-bit words that the Mersenne Twisters hash their
// keys and substreams with.
#include <cstring>

#include "rng/seeds.h"

namespace {
// Callers pass only rotations from 13 to 33, which stay inside 1..width-1 where both shifts are
// defined.
constexpr uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
constexpr uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
}  // namespace

// Blocks are read little-endian, byte by byte, whatever the host byte order. A negative length, or
// null data with a positive length, hashes as empty input.
uint32_t rng_murmur3_32(const void* bytes, int32_t length, uint32_t seed) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (length < 0 || (!data && length > 0)) length = 0;
    constexpr uint32_t c1 = 0xcc9e2d51u;
    constexpr uint32_t c2 = 0x1b873593u;
    const int32_t blocks = length / 4;
    uint32_t h = seed;
    for (int32_t i = 0; i < blocks; ++i) {
        const uint8_t* b = data + 4 * i;
        uint32_t k = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                     static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }
    const uint8_t* tail = data + 4 * blocks;
    uint32_t k = 0;
    // These are the 1 to 3 bytes after the last whole block. For length 7 there is one block, and
    // case 3 takes tail[2], tail[1] and tail[0].
    switch (length & 3) {
        case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = rotl32(k, 15);
            k *= c2;
            h ^= k;
    }
    h ^= static_cast<uint32_t>(length);
    return fmix32(h);
}

// Each pair of words is one 16-byte block, with k1 mixed into h1 and k2 into h2, and each half
// added into the other. For count 3 there are two blocks, the second padded with fmix64(seed), and
// the length mixed in is 32 bytes. A count of 0 or less hashes no blocks.
void rng_murmur3_128(const uint64_t* words, int32_t count, uint64_t seed, uint64_t out[2]) {
    constexpr uint64_t c1 = 0x87c37b91114253d5ull;
    constexpr uint64_t c2 = 0x4cf5ad432745937full;
    uint64_t h1 = seed;
    uint64_t h2 = seed;
    const int32_t pairs = count > 0 ? (count + 1) / 2 : 0;
    for (int32_t i = 0; i < pairs; ++i) {
        uint64_t k1 = words[2 * i];
        // An odd count is padded with a word derived from the seed.
        uint64_t k2 = 2 * i + 1 < count ? words[2 * i + 1] : fmix64(seed);
        k1 *= c1;
        k1 = rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl64(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729u;
        k2 *= c2;
        k2 = rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotl64(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5u;
    }
    // 8 bytes per word, the count rounded up to even (also when not positive).
    const uint64_t length = 8 * static_cast<uint64_t>(static_cast<int64_t>(count) + (count & 1));
    h1 ^= length;
    h2 ^= length;
    h1 += h2;
    h2 += h1;
    h1 = fmix64(h1);
    h2 = fmix64(h2);
    h1 += h2;
    h2 += h1;
    out[0] = h1;
    out[1] = h2;
}

// Folds the two 64-bit halves into one by XOR.
uint64_t rng_murmur3_64(const uint64_t* words, int32_t count, uint64_t seed) {
    uint64_t out[2];
    rng_murmur3_128(words, count, seed, out);
    return out[0] ^ out[1];
}
