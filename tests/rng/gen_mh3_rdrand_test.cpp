// MH3 (iterated MurmurHash3 finalizer) and RDRAND (processor words).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rng/gen_harness.h"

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
    // Dumps print nothing and accept any count.
    g.m().dump_state32(g.state, 10);
    g.m().dump_state64(g.state, -1);
}

TEST(GenRdrand, RealInstructionWhenPresent) {
    if (!rng_has_rdrand()) GTEST_SKIP() << "no RDRAND on this processor or host";
    TestGenerator g(rng_make_rdrand);
    std::vector<int> counts(256, 0);
    const int words = 20000;
    for (int i = 0; i < words; ++i) {
        uint64_t w = g.next64();
        for (int b = 0; b < 8; ++b) ++counts[(w >> (8 * b)) & 0xFF];
        double u = g.uniform();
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

}  // namespace
