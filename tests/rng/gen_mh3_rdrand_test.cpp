// MH3 (iterated MurmurHash3 finalizer) and RDRAND (processor words).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/table.h"
#include "rng/gen_harness.h"
#include "rng/gen_mt.h"
#include "rng/rng_host.h"

namespace {

TEST(GenMh3, IteratesTheFinalizer) {
    TestGenerator g(rng_make_mh3);
    EXPECT_EQ(g.seed64(1), 2);
    EXPECT_EQ(g.next64(), 0xB456BCFC34C2CB2Cull);
    EXPECT_EQ(g.next64(), 0x7D6E4AC38B2B1BE2ull);
    EXPECT_EQ(fmix64(fmix64(1)), 0x7D6E4AC38B2B1BE2ull);
    EXPECT_EQ(g.seed32(1), 1);
    EXPECT_EQ(g.next32(), 0xB456BCFCu);
    // One zero byte would leave the fixed point 0.
    const uint8_t zero = 0;
    EXPECT_EQ(g.seed_bytes(&zero, 1, 0), 4);
    EXPECT_EQ(*g.as<uint64_t>(), 1u);
    EXPECT_EQ(g.next64(), fmix64(1));
}

// Scripted hardware words stand in for the instruction.
std::vector<uint64_t> g_words;
size_t g_next = 0;
int32_t scripted(uint64_t* word) {
    *word = g_words[g_next++ % g_words.size()];
    return 1;
}

struct ScriptedHardware {
    explicit ScriptedHardware(std::vector<uint64_t> words) {
        g_words = std::move(words);
        g_next = 0;
        rng_set_hardware_source(scripted);
    }
    ~ScriptedHardware() { rng_set_hardware_source(nullptr); }
};

TEST(GenRdrand, TakesEveryWordFromTheHardware) {
    ScriptedHardware hw({0x0123456789ABCDEFull, 0, ~0ull, 0x8000000000000000ull});
    TestGenerator g(rng_make_rdrand);
    EXPECT_EQ(g.next64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(g.seed_double(5.0), 0);
    EXPECT_EQ(g.seed32(5), 0);
    EXPECT_EQ(g.seed_bytes("abc", 3, 0), 0);
    // The default uniform skips the words 0 and 2^64 - 1.
    EXPECT_EQ(g.uniform(), 0.5);
    EXPECT_EQ(g.m().uniform, g.m().uniform64_open);
    EXPECT_EQ(g.m().uniform_scaled, g.m().uniform64_closed);
    ASSERT_NE(g.m().uniform32_open, nullptr);
}

using GenRdrandDumps = RngHostTest;

// RDRAND has no state: both dump slots are the do-nothing dump and print
// nothing for any count, where MH3's dumps of its one word print.
TEST_F(GenRdrandDumps, PrintNothingForAnyCount) {
    TestGenerator rdrand(rng_make_rdrand), mh3(rng_make_mh3);
    EXPECT_EQ(rdrand.m().dump_state32, &rng_no_dump);
    EXPECT_EQ(rdrand.m().dump_state64, &rng_no_dump);
    mh3.seed64(1);
    clear_log();
    mh3.m().dump_state32(mh3.state, 2);
    mh3.m().dump_state64(mh3.state, 1);
    EXPECT_GE(printed().size(), 2u) << "the journal would show a dump";
    clear_log();
    for (int32_t n : {-1, 0, 1, 10, 1 << 30}) {
        rdrand.m().dump_state32(rdrand.state, n);
        rdrand.m().dump_state64(rdrand.state, n);
    }
    EXPECT_TRUE(entries().empty());
}

using GenRdrandHost = RngHostTest;

TEST_F(GenRdrandHost, RealInstructionWhenPresent) {
    if (!rng_has_rdrand()) GTEST_SKIP() << "no RDRAND on this processor";
    TestGenerator g(rng_make_rdrand);
    std::vector<int> counts(256, 0);
    const int words = 20000;
    for (int i = 0; i < words; ++i) {
        uint64_t w = g.next64();
        for (int b = 0; b < 8; ++b) ++counts[(w >> (8 * b)) & 0xFF];
        double u = g.uniform();
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        u = g.call(g.m().uniform32_open);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    // Chi-square of the byte counts, 255 degrees of freedom: above 400 has
    // probability below 1e-8.
    const double expect = words * 8 / 256.0;
    double chi2 = 0;
    for (int c : counts) chi2 += (c - expect) * (c - expect) / expect;
    EXPECT_LT(chi2, 400.0);
}

// A processor record without the RDRAND flag: every word is 0, and every slot
// still returns.
TEST_F(GenRdrandHost, WithoutTheInstructionEveryWordIsZero) {
    qxhost_set_hide_rdrand(true);
    ASSERT_EQ(rng_has_rdrand(), 0);
    TestGenerator g(rng_make_rdrand);
    EXPECT_EQ(g.next32(), 0u);
    EXPECT_EQ(g.next64(), 0u);
    const RandomGeneratorMethods& m = g.m();
    struct Case {
        RngUniformFn fn;
        double expect;
    };
    const Case cases[] = {
        {m.uniform32_open, 0.0},         {m.uniform53_open, 0.0},         {m.uniform_full, 0.0},
        {m.uniform32_mid, 0x1p-33},      {m.uniform32_open_closed, 0x1p-32}, {m.uniform53_mid, 0x1p-53},
        {m.uniform53_open_closed, 0x1p-53}, {m.uniform64_mid, 0x1p-64},  {m.uniform64_open_closed, 0x1p-64},
        {m.uniform32_closed_open, 0.0},  {m.uniform32_closed, 0.0},      {m.uniform53_closed_open, 0.0},
        {m.uniform53_closed, 0.0},       {m.uniform64_closed_open, 0.0}, {m.uniform64_closed, 0.0},
        {m.uniform, 0x1p-64},  // the bounded default uniform ends on the mid value of its last word
    };
    for_each_case(cases, [&](const Case& c) { EXPECT_EQ(g.call(c.fn), c.expect); });
}

// Integer seed 0 asks for an automatic seed, here the debug seed option.
TEST_F(GenRdrandHost, ZeroSeedTakesTheAutomaticSeed) {
    set_double(u"qxdbg.RNGSEED", 12345.0);
    for (RngMakeFn make : {rng_make_xor64, rng_make_mh3, rng_make_subkey64}) {
        TestGenerator g(make);
        g.seed64(0);
        EXPECT_EQ(*g.as<uint64_t>(), 12345u) << g.record.name;
        g.seed_double(-3.0);
        EXPECT_EQ(*g.as<uint64_t>(), 12345u) << g.record.name;
    }
    TestGenerator a(rng_make_mtswitch), b(rng_make_mtswitch);
    a.seed32(0);
    b.seed32(12345);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);
    a.seed_double(MISSING_INVALID);
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof(Mt19937State)), 0);
}

}  // namespace
