// Automatic seeds through a scripted hardware word and the host's fake clock,
// the seed check, and the RDRAND flag of the processor record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "qxvela/missing.h"
#include "rng/message_gate.h"
#include "rng/rng_host.h"
#include "rng/seeds.h"

namespace {
uint64_t g_word = 0;
int32_t g_calls = 0;
int32_t scripted_word(uint64_t* w) {
    ++g_calls;
    *w = g_word;
    return 1;
}
int32_t failing_word(uint64_t* w) {
    ++g_calls;
    *w = 0x1234;
    return 0;
}

class Seeds : public RngHostTest {
protected:
    void use_hardware(uint64_t word) {
        g_word = word;
        g_calls = 0;
        rng_set_hardware_source(scripted_word);
    }
};

constexpr double kTwo32 = 4294967296.0;

// 1e300 maps by its binary mantissa m: floor((m - 0.5) * 2 * (2^53 - 2) + 1).
double mapped_1e300() {
    int e = 0;
    const double m = std::frexp(1e300, &e);
    return std::floor((m - 0.5) * 2 * (0x1p53 - 2) + 1);
}
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
constexpr uint64_t kMax64 = ~0ull;
}  // namespace

TEST_F(Seeds, DebugSeedWinsOverHardwareAndClock) {
    use_hardware(999);
    set_double(u"qxdbg.RNGSEED", 12345.0);
    EXPECT_EQ(rng_auto_seed64(), 12345u);
    EXPECT_EQ(rng_auto_seed32(), 12345);
    EXPECT_EQ(g_calls, 0);
    set_double(u"qxdbg.RNGSEED", kTwo32);  // low 32 bits are 0: ignored by the 32-bit seed
    EXPECT_EQ(rng_auto_seed64(), 4294967296u);
    EXPECT_EQ(rng_auto_seed32(), 999);
    set_double(u"qxdbg.RNGSEED", -1.0);  // wraps
    EXPECT_EQ(rng_auto_seed64(), kMax64);
    EXPECT_EQ(rng_auto_seed32(), -1);
}

TEST_F(Seeds, HardwareWordsAreReducedAndNeverZero) {
    struct Case {
        uint64_t word;
        uint64_t seed64;
        int32_t seed32;
    };
    static const Case kCases[] = {
        {2048, 2048, 2048},
        {2049, 1, 2049},
        {0xFFFFFFFFull, 0xFFFFFFFFull >> 11, 1},
        {0x80000000ull, 0x80000000ull >> 11, 1},  // would be 0 after the mask
        {0x7FFFFFFFull, 0x7FFFFFFFull >> 11, 1},
        {0xFFFFFFFFFFFFFFFFull, (1ull << 53) - 1, 1},
        {5, 5, 5},
    };
    for_each_case(kCases, [&](const Case& c) {
        use_hardware(c.word);
        EXPECT_EQ(rng_auto_seed64(), c.seed64);
        EXPECT_EQ(rng_auto_seed32(), c.seed32);
    });
}

TEST_F(Seeds, ClockSeedsFromTheFakeClock) {
    // No task on this thread: its seed material counts as 0.
    qxhost_set_thread_without_task(true);
    qxhost_set_hide_rdrand(true);
    // The clock reads 5.0, then 5.5: t = 5.5 s; word 5 of the system record is 77.
    qxhost_set_fake_clock(true, 5.0, 0.5, 77);
    EXPECT_EQ(rng_auto_seed64(), fmix64(5500000000ull + 77 + 1) >> 11);
    // In ticks: 5.5 * (1 + 2^-50) / 0.5 truncates to 11.
    qxhost_set_fake_clock(true, 5.0, 0.5, 77);
    EXPECT_EQ(rng_auto_seed32(), 11);
    qxhost_set_fake_clock(true, 5.0, 0.5, 77);
    EXPECT_EQ(rng_clock_seed64(), fmix64(5500000000ull + 77 + 1));
}

TEST_F(Seeds, TaskSeedMaterialIsAddedTwice) {
    qxhost_set_hide_rdrand(true);
    QxTask* task = services->qxTaskCurrent(services);
    ASSERT_NE(task, nullptr);
    qxhost_set_fake_clock(true, 5.0, 0.5, 77);
    EXPECT_EQ(rng_clock_seed64(), fmix64(5500000000ull + 77 + 2 * task->seed_material + 1));
}

TEST_F(Seeds, HardwareThatNeverSucceedsFallsThroughToTheClock) {
    qxhost_set_thread_without_task(true);
    g_calls = 0;
    rng_set_hardware_source(failing_word);
    qxhost_set_fake_clock(true, 5.0, 0.5, 77);
    EXPECT_EQ(rng_auto_seed64(), fmix64(5500000000ull + 77 + 1) >> 11);
    EXPECT_EQ(g_calls, 100);
    EXPECT_EQ(rng_rdrand32(), 0u);
}

TEST_F(Seeds, RdrandFlagFollowsTheProcessorRecord) {
    qxhost_set_hide_rdrand(true);
    EXPECT_EQ(rng_has_rdrand(), 0);
    qxhost_set_hide_rdrand(false);
    const int32_t present = rng_has_rdrand();
    if (!present) GTEST_SKIP() << "this processor has no RDRAND";
    // Two hardware words in a row are equal with probability 2^-64.
    EXPECT_NE(rng_rdrand64(), rng_rdrand64());
    const double u = rng_rdrand_uniform();
    EXPECT_GE(u, 0.0);
    EXPECT_LE(u, 1.0);
}

TEST_F(Seeds, CheckSeedTable) {
    struct Case {
        double seed;
        uint64_t largest;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {12, kMax32, 12},
        {kTwo32 - 1, kMax32, kTwo32 - 1},
        {kTwo32, kMax32, 1},
        {2.5, kMax64, 0x1p51},
        {-1, kMax32, 0},
        {0, kMax64, 0},
        {-inf, kMax64, 0},
        {0.75, kMax32, 2147483647},
        {MISSING_INVALID, kMax64, 0},
        {std::numeric_limits<double>::quiet_NaN(), kMax64, 0},  // any NaN counts as missing
        {std::numeric_limits<double>::signaling_NaN(), kMax64, 0},  // judged by its bits, without a trap
        {std::bit_cast<double>(0xFFF0000000000001ull), kMax32, 0},
        {inf, kMax64, 0x1p53 - 1},                               // the formula's limit
        {inf, kMax32, kTwo32 - 2},
        {18446744073709551616.0, kMax64, 1},                     // 2^64 is out of range
        {1e300, kMax64, mapped_1e300()},
    };
    for_each_case(cases, [&](const Case& c) {
        const double r = with_traps([&] { return rng_check_seed(c.seed, c.largest); });
        EXPECT_TRUE(SameBits(r, c.expected));
    });
    EXPECT_TRUE(codes().empty());
}

TEST_F(Seeds, CheckSeedReportsOnlyWhenTheLimitWraps) {
    // A largest seed of 1 makes D - 2 wrap: the mapped seed falls outside [1, D].
    const double r = with_traps([] { return rng_check_seed(3.0, 1); });
    EXPECT_GT(r, 1.0);
    EXPECT_EQ(codes(), std::vector<uint32_t>{RNG_MSG_SEED_MAPPED});
    EXPECT_EQ(entries().back().level, RNG_SEV_ERROR);
}
