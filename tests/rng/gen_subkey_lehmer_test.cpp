// SUBKEY32, SUBKEY64 and LEHMER: the quoted values, LEHMER against exact
// big-integer arithmetic, and the seeding and key rules.
#include <gtest/gtest.h>

#include "rng/gen_harness.h"
#include "rng/gen_subkey_lehmer.h"

namespace {

TEST(GenSubkey, StepsDownByTheKey) {
    TestGenerator g(rng_make_subkey32);
    EXPECT_EQ(g.seed32(10), 2);
    EXPECT_EQ(g.key32(3), 2);
    for (uint32_t v : {7u, 4u, 1u, 4294967294u}) EXPECT_EQ(g.next32(), v);
    g.seed32(10);  // seeding keeps the key
    EXPECT_EQ(g.next64(), (uint64_t(7) << 32) | 4);
    EXPECT_EQ(g.as<Subkey32State>()->x, 4u);
    EXPECT_EQ(g.key32(0), 0);
    EXPECT_EQ(g.as<Subkey32State>()->key, 3u);
    EXPECT_EQ(g.key64(0x1FFFFFFFFull), 1);
    EXPECT_EQ(g.as<Subkey32State>()->key, 0xFFFFFFFFu);
    EXPECT_EQ(g.key_double(-1.0), 1);
    EXPECT_EQ(g.as<Subkey32State>()->key, 0xFFFFFFFFu);
    EXPECT_EQ(g.key_double(std::nan("")), 1);
    EXPECT_EQ(g.as<Subkey32State>()->key, 0xFFFFFFFFu);

    TestGenerator h(rng_make_subkey64);
    h.seed64(1ull << 32);
    EXPECT_EQ(h.key32(1), 1);
    EXPECT_EQ(h.next32(), 0u);
    EXPECT_EQ(h.as<Subkey64State>()->x, 0xFFFFFFFFull);
    EXPECT_EQ(h.key64(0x7FFFF80000000001ull), 2);
    EXPECT_EQ(h.as<Subkey64State>()->key, 0x7FFFF80000000001ull);

    // Key 0 repeats one word.
    TestGenerator k(rng_make_subkey64);
    k.seed64(77);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(k.next64(), 77u);
}

// The default uniform of SUBKEY64 must return even when every word is
// rejected (key 0, x = 0).
TEST(GenSubkey, DegenerateDefaultUniformReturns) {
    TestGenerator k(rng_make_subkey64);
    k.seed_bytes("\0\0\0\0\0\0\0\0", 8, 0);
    const double u = k.uniform();
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
}

TEST(GenLehmer, EqualsExactModularArithmetic) {
    TestGenerator g(rng_make_lehmer);
    EXPECT_EQ(g.seed32(1), 2);
    for (uint32_t v : {397204094u, 2083249653u, 858616159u, 557054349u}) EXPECT_EQ(g.next32(), v);
    unsigned __int128 x = 557054349u;
    for (int i = 0; i < 200000; ++i) {
        x = (x * 397204094u) % 2147483647u;
        ASSERT_EQ(g.next32(), uint32_t(x)) << i;
    }
    g.seed32(1);
    EXPECT_EQ(g.call(g.m().uniform_native), 397204094.0 / 2147483647.0);
    g.seed32(1);
    EXPECT_EQ(g.uniform(), 397204094.0 / 2147483647.0);
    g.seed32(1);
    EXPECT_EQ(g.next64(), (uint64_t(397204094u) << 32) | 2083249653u);
}

// Seeds congruent to 0 modulo 2^31 - 1 would be absorbing: they are reduced
// and 0 becomes 1.
TEST(GenLehmer, ZeroClassSeedsAreReplaced) {
    TestGenerator one(rng_make_lehmer);
    one.seed32(1);
    const uint32_t first = one.next32();
    for (uint32_t s : {2147483647u, 4294967294u}) {
        TestGenerator g(rng_make_lehmer);
        g.seed32(s);
        EXPECT_EQ(g.next32(), first) << s;
    }
    TestGenerator h(rng_make_lehmer);
    EXPECT_EQ(h.seed64((1ull << 32) + 1), 1);  // halves cancel
    EXPECT_EQ(h.as<LehmerState>()->x, 1u);
    EXPECT_EQ(h.seed_double(2147483648.0), 1);  // 2^31 reduces to 1
    EXPECT_EQ(h.as<LehmerState>()->x, 1u);
    EXPECT_EQ(h.seed_bytes("ab", 2, 0), -1);
}

// The 32-bit conversion forms on 31-bit words are scaled by 2^-31.
TEST(GenLehmer, ConversionScale) {
    TestGenerator g(rng_make_lehmer);
    const double x = 397204094.0;
    struct Case {
        RngUniformFn fn;
        double expect;
    };
    const Case cases[] = {
        {g.m().uniform_scaled, x * 0x1p-31},
        {g.m().uniform32_closed_open, x * 0x1p-31},
        {g.m().uniform32_mid, (x + 0.5) * 0x1p-31},
        {g.m().uniform32_open_closed, (x + 1.0) * 0x1p-31},
        {g.m().uniform32_closed, x * 0x1p-31},  // even
    };
    for (const Case& c : cases) {
        g.seed32(1);
        EXPECT_EQ(g.call(c.fn), c.expect);
    }
    g.as<LehmerState>()->x = 2147483646u;  // -1: the next word is 2^31 - 1 - 397204094, odd
    EXPECT_EQ(g.call(g.m().uniform32_closed), (2147483647.0 - 397204094.0 + 1.0) * 0x1p-31);
    // The default uniform lies in (0,1) whatever the state.
    g.seed32(123);
    for (int i = 0; i < 10000; ++i) {
        double u = g.uniform();
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

}  // namespace
