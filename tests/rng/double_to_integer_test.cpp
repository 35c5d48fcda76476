// The one double-to-integer conversion: defined for every input, exact for
// every finite double, trunc(d) modulo 2^64.
#include <gtest/gtest.h>

#include <limits>

#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "qxvela/missing.h"
#include "rng/double_to_integer.h"

TEST(DoubleToWord, EveryInputHasADefinedResult) {
    struct Case {
        double d;
        uint64_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {12.9, 12},
        {-1.0, ~0ull},                                  // negative values wrap
        {-2.5, ~0ull - 1},
        {9223372036854775808.0, 1ull << 63},            // 2^63 goes through the unsigned path
        {18446744073709549568.0, 0xFFFFFFFFFFFFF800ull},
        {18446744073709551616.0, 0},                    // 2^64 wraps to 0
        {18446744073709555712.0, 4096},                 // 2^64 + 4096
        {-9223372036854775808.0, 1ull << 63},
        {-9223372036854777856.0, (1ull << 63) - 2048},  // below -2^63
        {-18446744073709549568.0, 2048},
        {1e300, 0},                                     // a multiple of 2^64
        {inf, 0},
        {-inf, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {MISSING_INVALID, 0},
    };
    for_each_case(cases, [](const Case& c) {
        EXPECT_EQ(with_traps([&] { return rng_double_to_word(c.d); }), c.expected);
    });
}
