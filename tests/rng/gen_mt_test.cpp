// Mersenne Twisters against the standard library's engines (the published
// MT19937 and MT19937-64 sequences) and the published 1998 values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "common/bits.h"
#include "rng/gen_harness.h"
#include "rng/rng_host.h"
#include "rng/gen_mt.h"
#include "common/table.h"

namespace {

// std::mt19937 started from an explicit block of 624 words (position 624).
std::mt19937 std_engine_from(const uint32_t* words) {
    std::stringstream ss;
    for (int i = 0; i < MT19937_N; ++i) ss << words[i] << ' ';
    ss << MT19937_N;
    std::mt19937 e;
    ss >> e;
    return e;
}

// The inverse of the MT19937 tempering, to place a chosen output in a block.
uint32_t untemper(uint32_t y) {
    y ^= y >> 18;
    y ^= (y << 15) & 0xEFC60000u;
    uint32_t x = y;
    for (int i = 0; i < 5; ++i) x = y ^ ((x << 7) & 0x9D2C5680u);
    y = x;
    x = y;
    for (int i = 0; i < 3; ++i) x = y ^ (x >> 11);
    return x;
}

TEST(GenMt, Mt32Is_StdMt19937_ForAMillionOutputs) {
    TestGenerator g(rng_make_mt32);
    EXPECT_EQ(g.seed32(5489), 2);
    std::mt19937 ref(5489);
    const uint32_t first[] = {3499211612u, 581869302u, 3890346734u};
    for (int i = 1; i <= 1000000; ++i) {
        uint32_t got = g.next32();
        ASSERT_EQ(got, ref()) << "output " << i;
        if (i <= 3) {
            EXPECT_EQ(got, first[i - 1]);
        }
        if (i == 10000) {
            EXPECT_EQ(got, 4123659995u);
        }
    }
}

TEST(GenMt, Mt32MatchesStdForOtherSeedsAndWidths) {
    const uint32_t seeds[] = {1, 0xFFFFFFFFu, 8192, 123456789};
    for (uint32_t s : seeds) {
        TestGenerator g(rng_make_mt32);
        g.seed32(s);
        std::mt19937 ref(s);
        for (int i = 0; i < 2000; ++i) {
            uint64_t hi = ref();
            uint64_t expect = (hi << 32) | ref();
            ASSERT_EQ(g.next64(), expect) << "seed " << s << " pair " << i;
        }
    }
}

TEST(GenMt, Mt64IsStdMt19937_64) {
    TestGenerator g(rng_make_mt64);
    EXPECT_EQ(g.seed64(5489), 2);
    std::mt19937_64 ref(5489);
    const uint64_t first[] = {14514284786278117030ull, 4620546740167642908ull, 13109570281517897720ull};
    for (int i = 1; i <= 1000000; ++i) {
        uint64_t got = g.next64();
        ASSERT_EQ(got, ref()) << "output " << i;
        if (i <= 3) {
            EXPECT_EQ(got, first[i - 1]);
        }
        if (i == 10000) {
            EXPECT_EQ(got, 9981545732273789042ull);
        }
    }
    TestGenerator h(rng_make_mt64);
    EXPECT_EQ(h.seed32(5489), 1);
    EXPECT_EQ(h.next32(), 0xC96D191Cu);
}

TEST(GenMt, Mt64MatchesStdForLargeSeeds) {
    const uint64_t seeds[] = {1, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x123456789ABCDEFull};
    for (uint64_t s : seeds) {
        TestGenerator g(rng_make_mt64);
        g.seed64(s);
        std::mt19937_64 ref(s);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(g.next64(), ref()) << "seed " << s;
    }
}

// The vector regeneration gives the generic words at every 4-byte alignment
// of the state, and a generator whose state lies at any such alignment still
// gives the standard sequence.
TEST(GenMt, RegenerationVariantsAgreeAtEveryAlignment) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2: only the generic variant runs";
    alignas(32) uint32_t buffer[MT19937_N + 8];
    for (int offset = 0; offset < 8; ++offset) {
        uint32_t* vec = buffer + offset;
        std::vector<uint32_t> gen(MT19937_N);
        std::mt19937 fill(offset + 1);
        for (int i = 0; i < MT19937_N; ++i) vec[i] = gen[i] = fill();
        for (int r = 0; r < 200; ++r) {
            rng_mt19937_regenerate_vector(vec);
            rng_mt19937_regenerate_generic(gen.data());
            ASSERT_EQ(std::memcmp(vec, gen.data(), sizeof(uint32_t) * MT19937_N), 0) << "offset " << offset;
        }
    }
    alignas(32) uint8_t storage[sizeof(Mt19937State) + 32];
    for (int offset = 0; offset < 32; offset += 4) {
        RandomGenerator record{};
        rng_make_mt32(&record);
        void* state = storage + offset;
        std::mt19937 ref(4242);
        with_traps([&] { return record.methods.seed32(state, 4242); });
        for (int i = 0; i < 125000; ++i) ASSERT_EQ(record.methods.next32(state), ref()) << "offset " << offset;
    }
}

// The 1998 publication's initialisation, seed 4357, as loaded into the
// standard engine.
TEST(GenMt, Mt1998MatchesThePublished1998Sequence) {
    uint32_t block[MT19937_N];
    block[0] = 4357;
    for (int k = 1; k < MT19937_N; ++k) block[k] = 69069u * block[k - 1];
    std::mt19937 ref = std_engine_from(block);

    TestGenerator g(rng_make_mt1998);
    g.seed32(4357);
    const uint32_t published[] = {3510405877u, 4290933890u, 2191955339u, 564929546u};
    std::vector<uint32_t> got;
    for (int i = 0; i < 20000; ++i) {
        got.push_back(g.next32());
        ASSERT_EQ(got.back(), ref()) << "output " << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], published[i]);
    EXPECT_EQ(got[1023], 1198529401u);  // the 1024th output
    EXPECT_EQ(got[16383], 2454186801u);  // the 16384th
}

TEST(GenMt, MtSwitchChoosesTheInitialisationByTheLow13Bits) {
    TestGenerator sw(rng_make_mtswitch), old(rng_make_mt1998);
    sw.seed32(5489);
    old.seed32(5489);
    const uint32_t first1998[] = {876359936u, 1965004871u, 1393879085u};
    for (uint32_t v : first1998) EXPECT_EQ(sw.next32(), v);
    for (int i = 0; i < 3; ++i) old.next32();
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(sw.next32(), old.next32());

    sw.seed32(5489);
    EXPECT_TRUE(SameBits(sw.uniform(), 876359936.0 * 0x1p-32));
    EXPECT_EQ(sw.uniform(), 0x1p-32 * 1965004871.0);

    TestGenerator sw2(rng_make_mtswitch);
    sw2.seed32(8192);
    std::mt19937 ref(8192);
    const uint32_t first2002[] = {1156523123u, 1056510191u, 2642668584u};
    for (uint32_t v : first2002) {
        EXPECT_EQ(ref(), v);
        EXPECT_EQ(sw2.next32(), v);
    }
}

// The switch reads exactly the low 13 bits: each seed below starts the
// sequence of the initialisation its bits 0 to 12 choose (a 12-bit switch
// would send 4096 to 2002, a 14-bit one would send 8192 to 1998). The 1998
// sequence is the block of 69069 multiples in std::mt19937's recurrence.
TEST(GenMt, MtSwitchReadsExactlyThirteenBits) {
    const struct {
        uint32_t seed;
        bool init1998;
    } cases[] = {
        {0x1000, true},  {0x1FFF, true},  {0x0001, true},  {0x3000, true},  {0xFFFFF000u, true},
        {0x2000, false}, {0x4000, false}, {0x6000, false}, {0xE000, false}, {0xFFFFE000u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        uint32_t block[MT19937_N];
        block[0] = c.seed;
        for (int k = 1; k < MT19937_N; ++k) block[k] = 69069u * block[k - 1];
        std::mt19937 by1998 = std_engine_from(block);
        std::mt19937 by2002(c.seed);
        TestGenerator sw(rng_make_mtswitch);
        sw.seed32(c.seed);
        for (int i = 0; i < 700; ++i) {
            const uint32_t a = by1998(), b = by2002();
            ASSERT_NE(a, b) << "output " << i;  // the two initialisations tell apart at every output here
            ASSERT_EQ(sw.next32(), c.init1998 ? a : b) << "output " << i;
        }
    }
}

// Seed folding and double seeds reach the same initialisation as seed32.
TEST(GenMt, SeedFrontEnds) {
    for (RngMakeFn make : {rng_make_mt1998, rng_make_mt32, rng_make_mtswitch}) {
        TestGenerator a(make), b(make);
        EXPECT_EQ(a.seed64(0x123456789ABCDEF0ull), 1);
        b.seed32(0x88888888u);
        EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);
        EXPECT_EQ(a.seed_double(12345.0), 1);
        b.seed32(12345);
        EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);
    }
    // Equal halves fold to 0, which is no automatic seed: the 2002
    // initialisation of 0 (MT1998 too, since its own initialisation of 0 is
    // the all-zero fixed point).
    for (RngMakeFn make : {rng_make_mt1998, rng_make_mt32, rng_make_mtswitch}) {
        TestGenerator g(make);
        g.seed64(0x0000000100000001ull);
        std::mt19937 ref(0);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(g.next32(), ref());
    }
    TestGenerator a(rng_make_mt64), b(rng_make_mt64);
    a.seed_double(9223372036854777856.0);  // 2^63 + 2048
    b.seed64(9223372036854777856ull);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt64State)), 0);
}

// A block word that tempers to 0 is consumed and never seen.
TEST(GenMt, TemperedZerosAreSkipped) {
    TestGenerator g(rng_make_mt32);
    g.seed32(5489);
    for (int i = 0; i < 10; ++i) g.next32();
    Mt19937State* st = g.as<Mt19937State>();
    st->words[10] = 0;  // tempers to 0
    EXPECT_EQ(g.next32(), mt19937_temper(st->words[11]));
    EXPECT_EQ(st->position, 12);

    // The last word of the block: the next block is regenerated in the same call.
    st->position = 623;
    st->words[623] = 0;
    Mt19937State copy = *st;
    rng_mt19937_regenerate(&copy);
    EXPECT_EQ(g.next32(), mt19937_temper(copy.words[0]));
    EXPECT_EQ(st->position, 1);
}

// The published sequence with its zeros removed: a block whose regeneration
// puts a zero word at a known place.
TEST(GenMt, ZeroSkipAgainstTheStandardEngine) {
    TestGenerator g(rng_make_mt32);
    g.seed32(42);
    Mt19937State* st = g.as<Mt19937State>();
    for (int i = 0; i < 624; ++i) g.next32();  // position 624, next draw regenerates
    // Make word 5 of the next block 0 by adjusting its distant word.
    const uint32_t y = (st->words[5] & 0x80000000u) | (st->words[6] & 0x7FFFFFFFu);
    st->words[5 + 397] = (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    std::mt19937 ref = std_engine_from(st->words);
    int zeros = 0;
    for (int i = 0; i < 3000; ++i) {
        uint32_t r = ref();
        if (r == 0) {
            ++zeros;
            continue;
        }
        ASSERT_EQ(g.next32(), r) << i;
    }
    EXPECT_EQ(zeros, 1);
}

TEST(GenMt, KeysAndSubstreams) {
    TestGenerator a(rng_make_mtswitch), b(rng_make_mtswitch);
    a.seed32(777);
    b.seed32(777);
    EXPECT_EQ(a.key32(0), 0);
    EXPECT_EQ(a.substream32(0), 2);
    EXPECT_EQ(a.key64(0x500000000ull), 1);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);

    EXPECT_EQ(a.key64(0x500000063ull), 1);
    EXPECT_EQ(b.key32(0x63), 2);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);
    EXPECT_EQ(a.key_double(99.0), 1);
    EXPECT_EQ(b.key32(99), 2);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);
    EXPECT_EQ(a.key_double(std::nan("")), 1);
    EXPECT_EQ(a.key_double(std::numeric_limits<double>::signaling_NaN()), 1);  // no trap either
    EXPECT_EQ(a.key_double(MISSING_INVALID), 0);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);

    // The rehash is MurmurHash3_x86_32 of (i, tag, v) seeded by the old word.
    TestGenerator c(rng_make_mt32);
    c.seed32(1);
    Mt19937State before = *c.as<Mt19937State>();
    c.substream32(5);
    for (uint32_t i : {0u, 1u, 623u}) {
        const uint32_t in[3] = {i, RNG_TAG_SUBSTREAM, 5};
        EXPECT_EQ(c.as<Mt19937State>()->words[i], rng_murmur3_32(in, 12, before.words[i]));
    }
    EXPECT_EQ(c.as<Mt19937State>()->position, 624);

    // Order matters: substream then key differs from key then substream.
    TestGenerator d(rng_make_mt32), e(rng_make_mt32);
    d.seed32(1);
    e.seed32(1);
    d.substream32(5);
    d.key32(7);
    e.key32(7);
    e.substream32(5);
    EXPECT_NE(d.next32(), e.next32());

    // In the middle of a block the position is kept.
    TestGenerator f(rng_make_mt32);
    f.seed32(3);
    for (int i = 0; i < 100; ++i) f.next32();
    f.key32(11);
    EXPECT_EQ(f.as<Mt19937State>()->position, 100);
    EXPECT_EQ(f.next32(), mt19937_temper(f.as<Mt19937State>()->words[100]));

    // MT64 hashes 64-bit words with rng_murmur3_64.
    TestGenerator h(rng_make_mt64);
    h.seed64(5);
    Mt64State before64 = *h.as<Mt64State>();
    EXPECT_EQ(h.key64(0x1234567890ull), 2);
    const uint64_t in64[3] = {311, RNG_TAG_KEY, 0x1234567890ull};
    EXPECT_EQ(h.as<Mt64State>()->words[311], rng_murmur3_64(in64, 3, before64.words[311]));
    EXPECT_EQ(h.key32(0), 0);
    EXPECT_EQ(h.substream64(0), 2);
    EXPECT_EQ(h.substream32(0), 1);
}

TEST(GenMt, ConversionsOfTheThirtyTwoBitTwisters) {
    TestGenerator g(rng_make_mt32);
    g.seed32(9);
    Mt19937State* st = g.as<Mt19937State>();
    g.next32();
    auto place = [&](uint32_t out) { st->words[st->position] = untemper(out); };
    place(0xFFFFFFFFu);
    EXPECT_TRUE(SameBits(g.call(g.m().uniform_native), 0x1.fffffffdfffffp-1));
    place(0xFFFFFFFFu);
    EXPECT_EQ(g.call(g.m().uniform32_closed), 1.0);
    place(1);
    EXPECT_EQ(g.call(g.m().uniform32_closed), 0x1p-31);
    place(0xFFFFFFFFu);
    EXPECT_EQ(g.call(g.m().uniform32_open_closed), 1.0);
    place(0);  // skipped: the closed-open slot never returns 0
    const uint32_t after = mt19937_temper(st->words[st->position + 1]);
    EXPECT_EQ(g.call(g.m().uniform32_closed_open), after * 0x1p-32);
    EXPECT_EQ(g.m().uniform, g.m().uniform32_open);
    EXPECT_EQ(g.m().uniform, g.m().uniform32_closed_open);
    EXPECT_EQ(g.m().uniform, g.m().uniform_scaled);
}

// Byte strings of zeros would leave the all-zero block; the draw still ends.
TEST(GenMt, ZeroBytesDoNotLeaveTheFixedPoint) {
    const uint8_t zeros[16] = {};
    for (RngMakeFn make : {rng_make_mt1998, rng_make_mt32, rng_make_mtswitch}) {
        TestGenerator g(make);
        g.seed32(1);
        EXPECT_EQ(g.seed_bytes(zeros, 8, 0), 4);
        EXPECT_EQ(g.as<Mt19937State>()->words[0], 0x80000000u);
        for (int i = 0; i < 2000; ++i) ASSERT_NE(g.next32(), 0u);
    }
}

// Bootstrap workers seed MTSWITCH with consecutive values, which under the
// 69069 initialisation give related blocks; their uniforms must still be
// uncorrelated.
TEST(GenMt, ConsecutiveSeedsGiveUncorrelatedStreams) {
    const int n = 200000;
    for (uint32_t base : {1u, 12345u, 0x7FFFFFF0u}) {
        TestGenerator a(rng_make_mtswitch), b(rng_make_mtswitch);
        a.seed32(base);
        b.seed32(base + 1);
        double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
        for (int i = 0; i < n; ++i) {
            double x = a.uniform(), y = b.uniform();
            sa += x;
            sb += y;
            sab += x * y;
            saa += x * x;
            sbb += y * y;
        }
        const double cov = sab / n - (sa / n) * (sb / n);
        const double r = cov / std::sqrt((saa / n - sa * sa / n / n) * (sbb / n - sb * sb / n / n));
        // 5 standard errors of a correlation of independent streams.
        EXPECT_LT(std::fabs(r), 5.0 / std::sqrt(double(n))) << "seeds " << base << ", " << base + 1;
    }
}

// The dumps count whole words of the state: the 32-bit dump of a 32-bit
// twister ends with the position, MT64's 64-bit dump with the position's unit.
using GenMtHost = RngHostTest;

TEST_F(GenMtHost, DumpsCoverTheWholeState) {
    const std::string omitted = "        Further elements omitted.";
    TestGenerator g(rng_make_mtswitch);
    g.seed32(5489);
    g.next32();
    clear_log();
    g.m().dump_state32(g.state, 625);
    auto lines = printed();
    ASSERT_EQ(lines.size(), 157u);
    EXPECT_EQ(lines.back(), "   624:        1");
    clear_log();
    g.m().dump_state32(g.state, 624);
    lines = printed();
    ASSERT_EQ(lines.size(), 157u);
    EXPECT_EQ(lines.back(), omitted);
    clear_log();
    g.m().dump_state64(g.state, 400);
    EXPECT_EQ(printed().size(), 78u);  // 312 units, the position not among them

    TestGenerator h(rng_make_mt64);
    h.seed64(1);
    clear_log();
    h.m().dump_state64(h.state, 313);
    lines = printed();
    ASSERT_EQ(lines.size(), 79u);
    EXPECT_EQ(lines.back(), "   312:              138");  // position 312 = 0x138
}

}  // namespace
