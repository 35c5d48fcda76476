// PCG32I and PCG64I against the PCG reference: the published check outputs
// (pcg32i/pcg64i, initial state 42, stream 54) and the C++ reference engines
// for other seeds and streams.
#include <gtest/gtest.h>

#include <pcg_random.hpp>

#include <random>

#include "rng/gen_harness.h"
#include "rng/gen_pcg.h"

namespace {

// Seed 42 and key 54 give the published initial state. The increment 109 equals 2·54 + 1.
TEST(GenPcg, PublishedCheckOutputs) {
    TestGenerator g32(rng_make_pcg32i);
    EXPECT_EQ(g32.seed32(42), 2);
    EXPECT_EQ(g32.key32(54), 2);
    EXPECT_EQ(g32.as<Pcg32State>()->state, 151u);
    EXPECT_EQ(g32.as<Pcg32State>()->increment, 109u);
    const uint32_t out32[] = {0xF84B622Du, 0xDC1E5BB4u, 0x74FB8AC1u, 0xB3BBF8DEu, 0x9CF62074u, 0x2D2F5E33u};
    for (uint32_t v : out32) EXPECT_EQ(g32.next32(), v);
    // Reseeding and rekeying restart the stream. Here next64 joins two 32-bit outputs with the
    // first in the high half: 0xF84B622D then 0xDC1E5BB4.
    g32.seed32(42);
    g32.key32(54);
    EXPECT_EQ(g32.next64(), 0xF84B622DDC1E5BB4ull);

    TestGenerator g64(rng_make_pcg64i);
    EXPECT_EQ(g64.seed64(42), 2);
    EXPECT_EQ(g64.key64(54), 2);
    const uint64_t out64[] = {0xE1CBC180B69606BBull, 0x6573BCE7ABAEE684ull, 0xC744F07442006076ull,
                              0x9E9F98CCBD60B8FCull, 0xDE693821EE9629AEull, 0x263CC2CDC66EBC25ull};
    for (uint64_t v : out64) EXPECT_EQ(g64.next64(), v);
    // The same seed and key again; three outputs are checked as decimal constants.
    g64.seed64(42);
    g64.key64(54);
    EXPECT_EQ(g64.next64(), 16270310837369308859ull);
    EXPECT_EQ(g64.next64(), 7310394323356280452ull);
    EXPECT_EQ(g64.next64(), 14358865894078177398ull);
}

TEST(GenPcg, EqualsTheReferenceEnginesForRandomSeedsAndStreams) {
    // The picker has a fixed seed, so every run tests the same 200 seed and stream pairs.
    std::mt19937_64 pick(7);
    for (int t = 0; t < 200; ++t) {
        // Seeds are always made odd, and keys have the top bit cleared: below 2^31 here and below
        // 2^63 for the 64-bit case.
        const uint32_t s32 = uint32_t(pick()) | 1u, k32 = uint32_t(pick()) & 0x7FFFFFFFu;
        pcg_engines::setseq_rxs_m_xs_32_32 ref32(s32, k32);
        TestGenerator g32(rng_make_pcg32i);
        g32.seed32(s32);
        g32.key32(k32);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(g32.next32(), ref32()) << s32 << " " << k32;

        const uint64_t s64 = pick() | 1u, k64 = pick() >> 1;
        pcg_engines::setseq_rxs_m_xs_64_64 ref64(s64, k64);
        TestGenerator g64(rng_make_pcg64i);
        g64.seed64(s64);
        g64.key64(k64);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(g64.next64(), ref64()) << s64 << " " << k64;
    }
}

TEST(GenPcg, SeedAndKeyEdgeCases) {
    TestGenerator g(rng_make_pcg32i);
    EXPECT_EQ(g.seed64(0x0000000700000007ull), 1);  // halves cancel: v = 0
    // A folded seed of 0 gives state 1 and increment 1, and seed64 reports 1 rather than 2.
    EXPECT_EQ(g.as<Pcg32State>()->state, 1u);
    EXPECT_EQ(g.as<Pcg32State>()->increment, 1u);

    g.seed32(10);
    // After seed32(10) the state reads 11. Each of the next four zero-key calls returns 0 or 1 but
    // leaves state 11 and increment 1 unchanged.
    EXPECT_EQ(g.key32(0), 0);
    EXPECT_EQ(g.key64(0x100000000ull), 1);  // low half 0: nothing
    EXPECT_EQ(g.key_double(0.0), 0);
    EXPECT_EQ(g.key_double(MISSING_INVALID), 0);
    EXPECT_EQ(g.as<Pcg32State>()->state, 11u);
    EXPECT_EQ(g.as<Pcg32State>()->increment, 1u);

    EXPECT_EQ(g.key_double(4294967301.0), 1);  // 2^32 + 5 uses k = 5
    // Key 5 gives increment 11 = 2·5 + 1, and the state moves from 11 to 21.
    EXPECT_EQ(g.as<Pcg32State>()->increment, 11u);
    EXPECT_EQ(g.as<Pcg32State>()->state, 21u);
    EXPECT_EQ(g.seed32(10), 2);  // seeding drops the key
    EXPECT_EQ(g.as<Pcg32State>()->increment, 1u);

    TestGenerator h(rng_make_pcg64i);
    // For PCG64I, seed32 returns 1. Key 3 gives increment 7 = 2·3 + 1 with state 12.
    EXPECT_EQ(h.seed32(5), 1);
    EXPECT_EQ(h.key32(3), 1);
    EXPECT_EQ(h.as<Pcg64State>()->state, 12u);
    EXPECT_EQ(h.as<Pcg64State>()->increment, 7u);
    EXPECT_EQ(h.key_double(std::nan("")), 1);  // no remainder: nothing
    EXPECT_EQ(h.as<Pcg64State>()->increment, 7u);
    // A double seed of 12.0 returns 1 and leaves state 13.
    EXPECT_EQ(h.seed_double(12.0), 1);
    EXPECT_EQ(h.as<Pcg64State>()->state, 13u);
}

}  // namespace
