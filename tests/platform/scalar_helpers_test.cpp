// Missing-value scan by bit pattern and integer min/max.
#include <gtest/gtest.h>

#include <bit>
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

TEST(MinMax, TiesAndOrder) {
    EXPECT_EQ(eng_max_int(3, 3), 3);
    EXPECT_EQ(eng_min_int(3, 3), 3);
    EXPECT_EQ(eng_max_int(-4, 2), 2);
    EXPECT_EQ(eng_min_int(-4, 2), -4);
    EXPECT_EQ(eng_max_int(INT32_MIN, INT32_MAX), INT32_MAX);
    EXPECT_EQ(eng_min_int(INT32_MIN, INT32_MAX), INT32_MIN);
}

}  // namespace
