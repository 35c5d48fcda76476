// The shared helpers of the binary interface: missing values, the packed
// index rule and the floating-point mode constants.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

TEST(Missing, TopSixteenBitsDecide) {
    struct Case {
        uint64_t bits;
        bool missing;
    };
    const Case cases[] = {
        {0xFFFFD10000000000ull, true},   // MISSING_INVALID
        {0xFFFF000000000000ull, true},   // any low bits
        {0xFFFFFFFFFFFFFFFFull, true},
        {0xFFF8000000000000ull, false},  // the hardware's default NaN is not missing
        {0x7FF8000000000000ull, false},  // a positive quiet NaN
        {0xFFFE000000000000ull, false},  // one bit short
        {0x0000000000000000ull, false},
        {0xFFF0000000000000ull, false},  // -infinity
    };
    for_each_case(cases, [](const Case& c) {
        EXPECT_EQ(qx_is_missing(std::bit_cast<double>(c.bits)), c.missing);
    });
    EXPECT_EQ(std::bit_cast<uint64_t>(MISSING_INVALID), 0xFFFFD10000000000ull);
}

TEST(Missing, TestDoesNotTrapInTrappingMode) {
    // The bit test must not raise invalid-operation on a NaN in the library's mode.
    volatile double m = MISSING_INVALID;
    bool r = with_traps([&] { return qx_is_missing(m); });
    EXPECT_TRUE(r);
}

TEST(Packed, LowerTriangleRowByRow) {
    // Order 4: (0,0) (1,0) (1,1) (2,0) (2,1) (2,2) (3,0) ... (3,3)
    int64_t expect = 0;
    for (int64_t i = 0; i < 4; ++i)
        for (int64_t j = 0; j <= i; ++j) {
            EXPECT_EQ(qx_packed_index(i, j), expect);
            EXPECT_EQ(qx_packed_index_sym(j, i), expect);
            ++expect;
        }
    EXPECT_EQ(qx_packed_size(4), expect);
}

TEST(FpMode, TrappingAndQuietWords) {
    EXPECT_EQ(QX_MXCSR_TRAPPING, 0x1900u);
    EXPECT_EQ(QX_MXCSR_QUIET, 0x1F80u);
    {
        FpTrapScope scope;
        EXPECT_EQ(qx_mxcsr_read() & 0xFFC0u, 0x1900u);
    }
    EXPECT_EQ(qx_mxcsr_trapping_of(0x1F80u | 0x3Fu), 0x1900u | 0x3Fu);
}

TEST(Codes, HostStatusValues) {
    EXPECT_EQ(qx_status(QX_OUT_OF_MEMORY), static_cast<int32_t>(0x803FC002u));
    EXPECT_EQ(qx_status(QX_BUFFER_TOO_SMALL), static_cast<int32_t>(0x803FC268u));
    EXPECT_EQ(RESULT_BOOT_COVARIATES_ONLY, 65);
    EXPECT_EQ(RESULT_MEDIATOR_COVARIANCE, 68);
    EXPECT_EQ(RESULT_BOOT_EFFECTS_EXTREMES, 69);
    EXPECT_EQ(RESULT_BOOT_RATIOS_EXTREMES, 72);
    EXPECT_EQ(INPUT_CURRENT_ROW, 11);
}

}  // namespace
