// The usable and missing-value scans and the comparisons by bit pattern,
// and integer min/max.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "platform/scalar_helpers.h"

namespace {

TEST(AnyMissing, TopSixteenBitsDecide) {
    struct Case {
        uint64_t bits;
        int32_t expected;
    };
    const Case cases[] = {
        {0xFFFFD10000000000ull, 1}, {0xFFFF000000000001ull, 1}, {0xFFFFFFFFFFFFFFFFull, 1},
        {0x7FF8000000000000ull, 0}, {0xFFF8000000000000ull, 0}, {0xFFFE000000000000ull, 0},
        {0x7FFF000000000000ull, 0}, {0x0000000000000000ull, 0}, {0x3FF0000000000000ull, 0},
    };
    for_each_case(cases, [](const Case& c) {
        const std::vector<double> values = {1.0, std::bit_cast<double>(c.bits), 2.0};
        // The scan must not trap on NaNs in the library's mode.
        const int32_t got = with_traps([&] { return eng_any_missing(values.data(), 3); });
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(eng_any_missing(values.data(), 1), 0);
    });
    EXPECT_EQ(eng_any_missing(nullptr, 3), 0);
    const double one = 1.0;
    EXPECT_EQ(eng_any_missing(&one, 0), 0);
}

// A value is usable unless its exponent bits are all ones; the scan of a
// row must say so of the value at every place and never trap.
TEST(AllUsable, ExponentBitsAllOnesAnywhereDecide) {
    struct Case {
        uint64_t bits;
        int32_t expected;
    };
    const Case cases[] = {
        {0x0000000000000000ull, 1},  // +0
        {0x8000000000000000ull, 1},  // -0
        {0x0000000000000001ull, 1},  // the smallest subnormal
        {0x000FFFFFFFFFFFFFull, 1},  // the largest subnormal
        {0x7FEFFFFFFFFFFFFFull, 1},  // DBL_MAX
        {0xFFEFFFFFFFFFFFFFull, 1},  // -DBL_MAX
        {0x3FF0000000000000ull, 1},  // 1
        {0x7FF0000000000000ull, 0},  // +inf
        {0xFFF0000000000000ull, 0},  // -inf
        {0x7FF8000000000000ull, 0},  // quiet NaN
        {0xFFF8000000000000ull, 0},  // the hardware's default NaN
        {0x7FF0000000000001ull, 0},  // signalling NaN
        {0xFFFFD10000000000ull, 0},  // the missing-value pattern
        {0x7FE0000000000000ull, 1},  // one exponent bit short of all ones
        {0x7FDFFFFFFFFFFFFFull, 1},
    };
    for_each_case(cases, [](const Case& c) {
        for (int32_t n = 1; n <= 17; ++n) {
            for (int32_t at = 0; at < n; ++at) {
                std::vector<double> values(n, 0.5);
                values[at] = std::bit_cast<double>(c.bits);
                const int32_t got = with_traps([&] { return eng_all_usable(values.data(), n); });
                EXPECT_EQ(got, c.expected) << "n " << n << ", at " << at;
                EXPECT_EQ(got, eng_usable(values[at]) ? 1 : 0);
            }
        }
    });
    EXPECT_EQ(eng_all_usable(nullptr, 3), 0);
    EXPECT_EQ(eng_all_usable(nullptr, 0), 1);
    const double inf = std::bit_cast<double>(0x7FF0000000000000ull);
    EXPECT_EQ(eng_all_usable(&inf, 0), 1);
    EXPECT_EQ(eng_all_usable(&inf, -1), 1);
}

// The bit tests that stand in for comparisons of the host's values agree
// with the comparisons on every number and never trap, on signalling NaNs
// of either sign included.
TEST(BitComparisons, AgreeWithTheComparisonsAndNeverTrap) {
    const uint64_t values[] = {
        0x0000000000000000ull, 0x8000000000000000ull,  // +0, -0
        0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,  // subnormals
        0x3FF0000000000000ull, 0xBFF0000000000000ull,  // 1, -1
        0x3FE0000000000000ull, 0xC008000000000000ull,  // 0.5, -3
        0x400C000000000000ull, 0x3FF8000000000000ull,  // 3.5, 1.5
        0x4330000000000000ull, 0x432FFFFFFFFFFFFFull,  // 2^52, 2^52 - 0.5
        0x4330000000000001ull, 0x7FEFFFFFFFFFFFFFull,  // 2^52 + 1, DBL_MAX
        0x7FF0000000000000ull, 0xFFF0000000000000ull,  // +inf, -inf
        0x7FF8000000000000ull, 0xFFF8000000000000ull,  // quiet NaNs
        0x7FF0000000000001ull, 0xFFF4000000000000ull,  // signalling NaNs
        0xFFFFD10000000000ull,                          // the missing value
    };
    for (uint64_t a : values) {
        const double x = std::bit_cast<double>(a);
        const bool nan = (a << 1) > (0x7FF0000000000000ull << 1);
        SCOPED_TRACE(testing::Message() << std::hex << a);
        // The reference comparisons only on the quiet values: the host's
        // signalling ones would trap here too.
        const bool quiet_x = !nan || (a & 0x0008000000000000ull) != 0;
        const bool infinite = with_traps([&] { return eng_is_infinite(x); });
        const bool integer = with_traps([&] { return eng_is_integer(x); });
        if (quiet_x) {
            EXPECT_EQ(infinite, std::isinf(x));
            EXPECT_EQ(integer, std::isfinite(x) && x == std::trunc(x));
        } else {
            EXPECT_FALSE(infinite);
            EXPECT_FALSE(integer);
        }
        for (uint64_t b : values) {
            const double c = std::bit_cast<double>(b);
            const bool nan_c = (b << 1) > (0x7FF0000000000000ull << 1);
            const bool equal = with_traps([&] { return eng_equals(x, c); });
            if (quiet_x && (!nan_c || (b & 0x0008000000000000ull) != 0))
                EXPECT_EQ(equal, x == c) << std::hex << b;
            else
                EXPECT_FALSE(equal) << std::hex << b;
        }
    }
}

TEST(MinMax, TiesAndOrder) {
    EXPECT_EQ(eng_max_int(3, 3), 3);
    EXPECT_EQ(eng_min_int(3, 3), 3);
    EXPECT_EQ(eng_max_int(-4, 2), 2);
    EXPECT_EQ(eng_min_int(-4, 2), -4);
    EXPECT_EQ(eng_max_int(INT32_MIN, INT32_MAX), INT32_MAX);
    EXPECT_EQ(eng_min_int(INT32_MIN, INT32_MAX), INT32_MIN);
}

}  // namespace
