// Threefry generators: the block functions against the Random123 known-answer
// vectors and the Random123 library itself, and the counter-mode behaviour of
// the three generators.
#include <gtest/gtest.h>

#include <Random123/threefry.h>

#include <random>

#include "common/table.h"
#include "rng/gen_harness.h"
#include "rng/gen_threefry.h"

namespace {

// All-ones words, used as both counter and key in the all-ones known-answer vectors.
constexpr uint64_t kOnes64 = ~0ull;
constexpr uint32_t kOnes32 = ~0u;

// Known-answer vectors of the Random123 distribution (kat_vectors), 20 rounds.
TEST(GenThreefry, KnownAnswerVectors) {
    // Each case holds the counter, the key and the expected output of one 20-round block; the
    // block functions take the output array first, then the counter, then the key.
    struct Case2x64 { uint64_t ctr[2], key[2], out[2]; };
    const Case2x64 c2x64[] = {
        {{0, 0}, {0, 0}, {0xc2b6e3a8c2c69865ull, 0x6f81ed42f350084dull}},
        {{0x243f6a8885a308d3ull, 0x13198a2e03707344ull}, {0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull},
         {0x263c7d30bb0f0af1ull, 0x56be8361d3311526ull}},
    };
    for_each_case(c2x64, [](const Case2x64& c) {
        uint64_t out[2];
        rng_threefry2x64_block(out, c.ctr, c.key);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
    });
    struct Case2x32 { uint32_t ctr[2], key[2], out[2]; };
    const Case2x32 c2x32[] = {
        {{0, 0}, {0, 0}, {0x6b200159u, 0x99ba4efeu}},
        {{kOnes32, kOnes32}, {kOnes32, kOnes32}, {0x1cb996fcu, 0xbb002be7u}},
        {{0x243f6a88u, 0x85a308d3u}, {0x13198a2eu, 0x03707344u}, {0xc4923a9cu, 0x483df7a0u}},
    };
    for_each_case(c2x32, [](const Case2x32& c) {
        uint32_t out[2];
        rng_threefry2x32_block(out, c.ctr, c.key);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
    });
    struct Case4x64 { uint64_t ctr[4], key[4], out[4]; };
    const Case4x64 c4x64[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0},
         {0x09218ebde6c85537ull, 0x55941f5266d86105ull, 0x4bd25e16282434dcull, 0xee29ec846bd2e40bull}},
        {{kOnes64, kOnes64, kOnes64, kOnes64}, {kOnes64, kOnes64, kOnes64, kOnes64},
         {0x29c24097942bba1bull, 0x0371bbfb0f6f4e11ull, 0x3c231ffa33f83a1cull, 0xcd29113fde32d168ull}},
        {{0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull},
         {0x452821e638d01377ull, 0xbe5466cf34e90c6cull, 0xbe5466cf34e90c6cull, 0xc0ac29b7c97c50ddull},
         {0xa7e8fde591651bd9ull, 0xbaafd0c30138319bull, 0x84a5c1a729e685b9ull, 0x901d406ccebc1ba4ull}},
    };
    for_each_case(c4x64, [](const Case4x64& c) {
        uint64_t out[4];
        // The 4x64 block function also returns its output pointer, which is checked along with the
        // four words.
        EXPECT_EQ(rng_threefry4x64_block(out, c.ctr, c.key), out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << "word " << i;
    });
}

// The mt19937_64 picker has a fixed seed, so every run checks the same 2000 inputs per variant and
// a failing case reproduces; each block is compared with Random123's threefryNxW_R at 20 rounds.
TEST(GenThreefry, BlocksEqualRandom123OnRandomInputs) {
    std::mt19937_64 pick(2024);
    for (int t = 0; t < 2000; ++t) {
        threefry2x64_ctr_t c2 = {{pick(), pick()}};
        threefry2x64_key_t k2 = {{pick(), pick()}};
        threefry2x64_ctr_t r2 = threefry2x64_R(20, c2, k2);
        uint64_t o2[2];
        rng_threefry2x64_block(o2, c2.v, k2.v);
        ASSERT_EQ(o2[0], r2.v[0]);
        ASSERT_EQ(o2[1], r2.v[1]);

        // The 2x32 counter and key keep only the low 32 bits of each 64-bit draw.
        threefry2x32_ctr_t c3 = {{uint32_t(pick()), uint32_t(pick())}};
        threefry2x32_key_t k3 = {{uint32_t(pick()), uint32_t(pick())}};
        threefry2x32_ctr_t r3 = threefry2x32_R(20, c3, k3);
        uint32_t o3[2];
        rng_threefry2x32_block(o3, c3.v, k3.v);
        ASSERT_EQ(o3[0], r3.v[0]);
        ASSERT_EQ(o3[1], r3.v[1]);

        threefry4x64_ctr_t c4 = {{pick(), pick(), pick(), pick()}};
        threefry4x64_key_t k4 = {{pick(), pick(), pick(), pick()}};
        threefry4x64_ctr_t r4 = threefry4x64_R(20, c4, k4);
        uint64_t o4[4];
        rng_threefry4x64_block(o4, c4.v, k4.v);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(o4[i], r4.v[i]);
    }
}

// A whole FRY4X64 stream is Random123 over counters 1, 2, ... under the
// seeded key, with the substream XORed into key word 2 and the key into word 1.
TEST(GenThreefry, Fry4x64StreamIsRandom123Counters) {
    const uint64_t s = 0x0123456789ABCDEFull;
    TestGenerator g(rng_make_fry4x64);
    EXPECT_EQ(g.seed64(s), 2);
    EXPECT_EQ(g.substream64(7), 2);
    EXPECT_EQ(g.key64(9), 2);
    // The expected key is built by hand: word 0 is the seed and words 1 to 3 are fmix64(s+1) to
    // fmix64(s+3), with fmix64 of key 9 XORed into word 1 and fmix64 of substream 7 into word 2,
    // so keys and substreams are hashed before they are applied.
    threefry4x64_key_t key = {{s, fmix64(s + 1) ^ fmix64(9), fmix64(s + 2) ^ fmix64(7), fmix64(s + 3)}};
    // Counters start at 1, not 0, and each counter value yields four next64 outputs in word order
    // before the next counter is used.
    for (uint64_t c = 1; c <= 500; ++c) {
        threefry4x64_ctr_t ctr = {{c, 0, 0, 0}};
        threefry4x64_ctr_t r = threefry4x64_R(20, ctr, key);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(g.next64(), r.v[i]) << "counter " << c;
    }
}

TEST(GenThreefry, Fry2x64DrawsAndSubstreams) {
    const uint64_t s = 42;
    TestGenerator g(rng_make_fry2x64);
    g.seed64(s);
    // FRY2X64 seeding gives the key {s, fmix64(s+1)}, with blocks at counters {1,0}, {2,0}, ...,
    // so the third next64 is the first word of the second block.
    const uint64_t key[2] = {s, fmix64(s + 1)};
    uint64_t b1[2], b2[2];
    rng_threefry2x64_block(b1, (const uint64_t[]){1, 0}, key);
    rng_threefry2x64_block(b2, (const uint64_t[]){2, 0}, key);
    EXPECT_EQ(g.next64(), b1[0]);
    EXPECT_EQ(g.next64(), b1[1]);
    EXPECT_EQ(g.next64(), b2[0]);
    // next32: upper halves of consecutive words.
    g.seed64(s);
    // Each next32 uses a whole 64-bit word and keeps its upper half, so the second call already
    // reads the second block word.
    EXPECT_EQ(g.next32(), uint32_t(b1[0] >> 32));
    EXPECT_EQ(g.next32(), uint32_t(b1[1] >> 32));

    // A substream replaces counter word 1; a later 0 leaves it in force.
    g.seed64(s);
    EXPECT_EQ(g.substream64(5), 2);
    // A zero substream returns 1 and, unlike the key, leaves counter word 1 at the value set by
    // the earlier substream.
    EXPECT_EQ(g.substream32(0), 1);
    Fry2x64State* st = g.as<Fry2x64State>();
    EXPECT_EQ(st->counter[1], fmix64(5));
    // The counter carries into word 1.
    st->counter[0] = ~0ull;
    g.next64();
    g.next64();
    EXPECT_EQ(st->counter[0], 0u);
    EXPECT_EQ(st->counter[1], fmix64(5) + 1);
}

TEST(GenThreefry, KeysCancelAndZeroChangesNothing) {
    TestGenerator a(rng_make_fry2x64), b(rng_make_fry2x64);
    a.seed64(3);
    b.seed64(3);
    // Key 0, 0.0 and MISSING_INVALID all return 0 and leave the state alone.
    EXPECT_EQ(a.key64(0), 0);
    EXPECT_EQ(a.key_double(0.0), 0);
    EXPECT_EQ(a.key_double(MISSING_INVALID), 0);
    // 2^64 as a double reduces to a remainder of 0, so the call returns 1 but still changes
    // nothing.
    EXPECT_EQ(a.key_double(std::ldexp(1.0, 64)), 1);  // remainder 0
    // key64(77) and key32(77) XOR the same value into the key, so together they cancel and state a
    // matches the untouched state b.
    EXPECT_EQ(a.key64(77), 2);
    EXPECT_EQ(a.key32(77), 1);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Fry2x64State)), 0);
    // A negative double key is its remainder plus 2^64.
    a.key_double(-1.0);
    b.key64(~0ull);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Fry2x64State)), 0);
    // The remainder of -1.5 * 2^63 is itself, and 2^64 - 3 * 2^62 = 2^62, which is why b receives
    // the key 2^62.
    a.key_double(-13835058055282163712.0);  // -1.5 * 2^63, below -2^63
    b.key64(1ull << 62);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Fry2x64State)), 0);

    // FRY2X32 uses the low half of 64-bit keys and substreams.
    TestGenerator c(rng_make_fry2x32), d(rng_make_fry2x32);
    c.seed32(11);
    d.seed32(11);
    // Both 64-bit values have a low half of 0, so for FRY2X32 they return 1 and change nothing.
    EXPECT_EQ(c.key64(0x500000000ull), 1);
    EXPECT_EQ(c.substream64(0x500000000ull), 1);
    EXPECT_EQ(std::memcmp(c.state, d.state, sizeof(Fry2x32State)), 0);
    EXPECT_EQ(c.key32(5), 2);
    // Seeding 11 puts fmix32(12) in key word 1, and the 32-bit key XORs its own fmix32 into that
    // word.
    EXPECT_EQ(c.as<Fry2x32State>()->key[1], fmix32(12) ^ fmix32(5));
    EXPECT_EQ(c.substream32(6), 2);
    EXPECT_EQ(c.as<Fry2x32State>()->counter[1], fmix32(6));
}

TEST(GenThreefry, Seeks) {
    // Seeking to N gives back the first output of a fresh seeding.
    for (RngMakeFn make : {rng_make_fry2x64, rng_make_fry4x64}) {
        TestGenerator g(make);
        g.seed64(1234);
        g.substream64(3);
        std::vector<uint64_t> first;
        for (int i = 0; i < 9; ++i) first.push_back(g.next64());
        // n is the number of words in one block: 2 for FRY2X64 and 4 for FRY4X64.
        const uint64_t n = make == rng_make_fry2x64 ? 2 : 4;
        for (uint64_t off = 0; off < 9; ++off) {
            // The seek position counts words from the start of counter 0, so position n is the
            // first word of counter 1, the first output of the seeding; the substream set earlier
            // stays in force across the seeks.
            g.seek64(n + off);
            ASSERT_EQ(g.next64(), first[off]) << "offset " << off;
        }
    }
    TestGenerator h(rng_make_fry2x32);
    h.seed32(99);
    const uint32_t a = h.next32(), b = h.next32(), c = h.next32();
    h.seek32(2);
    EXPECT_EQ(h.as<Fry2x32State>()->index, 0u);  // no block until the next draw
    EXPECT_EQ(h.next32(), a);
    h.seek32(3);
    EXPECT_EQ(h.next32(), b);
    EXPECT_EQ(h.next32(), c);
    h.seek32(0xFFFFFFFFu);
    // 0xFFFFFFFF = 2 * 0x7FFFFFFF + 1, so the seek splits into block counter 0x7FFFFFFF and word
    // index 1 within that block.
    EXPECT_EQ(h.as<Fry2x32State>()->counter[0], 0x7FFFFFFFu);
    EXPECT_EQ(h.as<Fry2x32State>()->index, 1u);

    // FRY2X32 next64 at index 1 spans two blocks.
    h.seed32(99);
    h.next32();
    // After one next32 the index is 1, so next64 takes b, the last word of block 1, as its high
    // half and c, the first word of block 2, as its low half.
    EXPECT_EQ(h.next64(), (uint64_t(b) << 32) | c);
}

TEST(GenThreefry, SeedBytesFillTheCounter) {
    TestGenerator g(rng_make_fry2x64);
    g.seed64(5);
    const uint64_t key1 = g.as<Fry2x64State>()->key[1];
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes are read little-endian into counter word 0, and fmix64 of that word goes into
    // counter word 1; the key from seed64(5) is kept.
    EXPECT_EQ(g.seed_bytes(bytes, 8, 0), 4);
    EXPECT_EQ(g.as<Fry2x64State>()->counter[0], 0x0807060504030201ull);
    EXPECT_EQ(g.as<Fry2x64State>()->counter[1], fmix64(0x0807060504030201ull));
    EXPECT_EQ(g.as<Fry2x64State>()->key[1], key1);
}

}  // namespace
