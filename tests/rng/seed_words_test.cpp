// Integer and double seeding of one-word generators: automatic seeds for 0,
// missing and non-positive seeds, folding, and the seed check's mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "common/fp_trap_scope.h"
#include "qxvela/missing.h"
#include "rng/generator.h"
#include "rng/rng_host.h"

namespace {
// Storing qxdbg.RNGSEED makes every automatic seed 4242, so the outcome of seeds 0, missing or
// non-positive is predictable.
class SeedWords : public RngHostTest {
protected:
    void SetUp() override {
        RngHostTest::SetUp();
        set_double(u"qxdbg.RNGSEED", kAuto);  // makes every automatic seed this value
    }
    static constexpr double kAuto = 4242.0;

    // Word 1 starts as all ones and must stay that way, proving the filler writes only word 0,
    // which is returned.
    uint64_t after64(RngSet64Fn fn, uint64_t seed, int32_t expected_result) {
        uint64_t state[2] = {~0ull, ~0ull};
        EXPECT_EQ(fn(state, seed), expected_result);
        EXPECT_EQ(state[1], ~0ull);
        return state[0];
    }
};

// The filler runs with floating-point traps enabled and must return 1. The state starts as all
// ones, so any write shows.
uint64_t word64_of(RngSetDoubleFn fn, double seed) {
    uint64_t state = ~0ull;
    EXPECT_EQ(with_traps([&] { return fn(&state, seed); }), 1);
    return state;
}
uint32_t word32_of(RngSetDoubleFn fn, double seed) {
    uint32_t state[2] = {~0u, ~0u};
    EXPECT_EQ(with_traps([&] { return fn(state, seed); }), 1);
    EXPECT_EQ(state[1], ~0u);
    return state[0];
}
}  // namespace

// The 64-bit-word fillers return 1 for a 32-bit seed and 2 for a 64-bit one, and seed 0 becomes
// the automatic 4242. A 64-bit seed into a 32-bit word XORs its halves, so 3^5 gives 6 and equal
// halves give 0, which is stored as it is.
TEST_F(SeedWords, IntegerSeedsAndTheirResults) {
    uint64_t s = ~0ull;
    EXPECT_EQ(rng_seed32_word64(&s, 0), 1);
    EXPECT_EQ(s, 4242u);
    EXPECT_EQ(rng_seed32_word64(&s, 0xFFFFFFFFu), 1);
    EXPECT_EQ(s, 0xFFFFFFFFull);  // widened without sign
    EXPECT_EQ(after64(rng_seed64_word64, 0, 2), 4242u);
    EXPECT_EQ(after64(rng_seed64_word64, 0x8000000000000001ull, 2), 0x8000000000000001ull);

    uint32_t w[2] = {~0u, ~0u};
    EXPECT_EQ(rng_seed32_word32(w, 0), 2);
    EXPECT_EQ(w[0], 4242u);
    EXPECT_EQ(rng_seed64_word32(w, 0), 1);
    EXPECT_EQ(w[0], 4242u);
    EXPECT_EQ(rng_seed64_word32(w, 0x0000000300000005ull), 1);
    EXPECT_EQ(w[0], 6u);
    EXPECT_EQ(rng_seed64_word32(w, 0x0000000100000001ull), 1);
    EXPECT_EQ(w[0], 0u);  // equal halves fold to 0 and are stored as 0
    EXPECT_EQ(w[1], ~0u);
}

// Non-positive, missing and NaN seeds take the automatic seed, and 12 passes unchanged. Other
// values are mapped by the seed check against each width's limit: 2^32 fits 64 bits but maps to 1
// in 32, and infinity maps to each width's top.
TEST_F(SeedWords, DoubleSeeds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seed;
        uint64_t word64;
        uint32_t word32;
    };
    const Case cases[] = {
        {-5, 4242, 4242},
        {0, 4242, 4242},
        {MISSING_INVALID, 4242, 4242},
        {nan, 4242, 4242},
        {12, 12, 12},
        {2.5, 1ull << 51, 1u << 30},                    // mapped by the seed check
        {4294967296.0, 4294967296ull, 1},               // in range for 64 bits only
        {18446744073709549568.0, 18446744073709549568ull, 0xFFFFFFFDu},  // exact in 64 bits, mapped in 32
        {inf, (1ull << 53) - 1, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seed);
        EXPECT_EQ(word64_of(rng_seed_double_word64, c.seed), c.word64);
        EXPECT_EQ(word32_of(rng_seed_double_word32, c.seed), c.word32);
    }
}

// An automatic seed from the debug option is kept exactly, even above 9007199254740992, rather
// than being mapped.
TEST_F(SeedWords, AutomaticSeedKeepsAWideDebugSeedExactly) {
    set_double(u"qxdbg.RNGSEED", 18446744073709549568.0);  // 2^64 - 2048, not below 2^53
    EXPECT_EQ(word64_of(rng_seed_double_word64, 0.0), 18446744073709549568ull);
}

// rng_unsupported converts to both filler types. Each unsupported filler returns 0 and leaves the
// state at 77.
TEST_F(SeedWords, UnsupportedFillersDoNothing) {
    uint64_t s = 77;
    RngSet32Fn a = rng_unsupported;
    RngSet64Fn b = rng_unsupported;
    EXPECT_EQ(a(&s, 5), 0);
    EXPECT_EQ(b(&s, 5), 0);
    EXPECT_EQ(rng_unsupported_double(&s, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(s, 77u);
}
