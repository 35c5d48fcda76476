// The vector kernels: element arithmetic against plain loops, the in-place
// BLAS path with its floating-point bracket, and the packed rank-one update.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "specfun/condition_probe.h"
#include "specfun/specfun.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The spacing of doubles at |v|.
double ulp_of(double v) { return std::nextafter(std::fabs(v), kInf) - std::fabs(v); }

std::vector<double> random_vector(int n, uint64_t seed) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(-10, 10);
    std::vector<double> v(n);
    for (auto& e : v) e = u(g);
    return v;
}

// Runs f in the trapping mode and returns MXCSR as f left it.
template <class F>
uint32_t mxcsr_after(uint32_t mode, F f) {
    const uint32_t saved = qx_mxcsr_read();
    qx_mxcsr_write(mode);
    f();
    const uint32_t after = qx_mxcsr_read();
    qx_mxcsr_write(saved);
    return after;
}
}  // namespace

TEST(SfVecKernels, NothingHappensForNonPositiveCounts) {
    double z[2] = {5, 6}, x[2] = {1, 2}, y[2] = {3, 4};
    double q[3] = {7, 8, 9};
    for (int32_t n : {0, -1, -2147483647}) {
        with_traps([&] {
            sf_vec_add(z, x, y, n);
            sf_vec_axpy(z, x, y, n, 2.0);
            sf_vec_axpy(x, x, y, n, 2.0);
            sf_vec_scale(z, x, n, 3.0);
            return 0;
        });
        EXPECT_EQ(with_traps([&] { return sf_packed_rank1_update(x, n, 1.0, q); }), 1);
    }
    EXPECT_EQ(z[0], 5);
    EXPECT_EQ(z[1], 6);
    EXPECT_EQ(x[0], 1);
    EXPECT_EQ(q[0], 7);
}

TEST(SfVecKernels, ElementArithmeticMatchesPlainLoops) {
    for (int n : {1, 2, 3, 7, 1000}) {
        SCOPED_TRACE(n);
        auto x = random_vector(n, 1), y = random_vector(n, 2);
        const double a = 0.37193;
        std::vector<double> z(n);
        with_traps([&] { sf_vec_add(z.data(), x.data(), y.data(), n); return 0; });
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(z[i], x[i] + y[i]));
        with_traps([&] { sf_vec_axpy(z.data(), x.data(), y.data(), n, a); return 0; });
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(z[i], y[i] * a + x[i]));
        with_traps([&] { sf_vec_scale(z.data(), x.data(), n, a); return 0; });
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(z[i], a * x[i]));
        // In place: a sum is exact either way; BLAS may fuse a*y + z (one
        // rounding instead of two), so the scaled sum may differ by the
        // rounding of the product (and the sum then rounds to a neighbour).
        auto w = x;
        with_traps([&] { sf_vec_add(w.data(), w.data(), y.data(), n); return 0; });
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(w[i], x[i] + y[i]));
        w = x;
        with_traps([&] { sf_vec_axpy(w.data(), w.data(), y.data(), n, a); return 0; });
        for (int i = 0; i < n; ++i) {
            double product = y[i] * a;
            double loop = product + x[i];
            if (n < 3) {
                ASSERT_TRUE(SameBits(w[i], loop));
            } else {
                ASSERT_LE(std::fabs(w[i] - loop), 0.5 * ulp_of(product) + ulp_of(loop));
            }
        }
        w = x;
        with_traps([&] { sf_vec_scale(w.data(), w.data(), n, a); return 0; });
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(w[i], a * x[i]));
    }
}

TEST(SfVecKernels, ZeroMultiplierNeverTouchesY) {
    // In place: z is left alone even when y would trap or poison it.
    double z[4] = {1, 2, 3, 4};
    const double y[4] = {kInf, kNaN, -kInf, DBL_MAX};
    RaiseRecorder recorder;
    with_traps([&] { sf_vec_axpy(z, z, y, 4, 0.0); return 0; });
    EXPECT_EQ(z[0], 1);
    EXPECT_EQ(z[3], 4);
    // Out of place: a copy of x; y is not read at all.
    for (int n : {3, 12, 13, 40}) {
        auto x = random_vector(n, 3);
        std::vector<double> out(n, -1.0);
        with_traps([&] { sf_vec_axpy(out.data(), x.data(), nullptr, n, 0.0); return 0; });
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(out[i], x[i]));
    }
    EXPECT_TRUE(recorder.codes().empty());
}

TEST(SfVecKernels, BracketWritesEverythingThenRaisesTheFirstFlag) {
    struct Case {
        double z[3];
        double y[3];
        uint32_t raised;  // 0: none
    };
    const Case cases[] = {
        {{DBL_MAX, 1, 2}, {DBL_MAX, 10, 20}, EXCEPTION_FLT_OVERFLOW},
        {{kInf, 1, 2}, {-kInf, 10, 20}, EXCEPTION_FLT_INVALID_OPERATION},
        // Overflow is preferred to invalid operation, and raised once.
        {{kInf, DBL_MAX, 2}, {-kInf, DBL_MAX, 20}, EXCEPTION_FLT_OVERFLOW},
        {{1, 1, 2}, {2, 10, 20}, 0},
    };
    for (const auto& c : cases) {
        double z[3] = {c.z[0], c.z[1], c.z[2]};
        RaiseRecorder recorder;
        uint32_t after = mxcsr_after(QX_MXCSR_TRAPPING, [&] { sf_vec_add(z, z, c.y, 3); });
        // Every element written, the last ones after the exceptional one.
        EXPECT_TRUE(SameBits(z[2], c.z[2] + c.y[2]));
        EXPECT_TRUE(SameBits(z[1], c.z[1] + c.y[1]));
        if (c.raised == 0) {
            EXPECT_TRUE(recorder.codes().empty());
        } else {
            ASSERT_EQ(recorder.codes().size(), 1u);
            EXPECT_EQ(recorder.codes()[0], c.raised);
        }
        // Back in the trapping masks, rounding to nearest, BLAS's flags kept.
        EXPECT_EQ(after & QX_MXCSR_MASKS, QX_MXCSR_TRAPPING);
        EXPECT_EQ(after & 0x6000u, 0u);
        if (c.raised == EXCEPTION_FLT_OVERFLOW) {
            EXPECT_TRUE(after & QX_MXCSR_FLAG_OVERFLOW);
        }
        if (c.raised == EXCEPTION_FLT_INVALID_OPERATION) {
            EXPECT_TRUE(after & QX_MXCSR_FLAG_INVALID);
        }
    }
}

TEST(SfVecKernels, BracketRestoresTheCallersOwnMasks) {
    auto x = random_vector(8, 4), y = random_vector(8, 5);
    // A caller in the quiet mode stays quiet.
    uint32_t after = mxcsr_after(QX_MXCSR_QUIET, [&] { sf_vec_axpy(x.data(), x.data(), y.data(), 8, 0.5); });
    EXPECT_EQ(after & QX_MXCSR_MASKS, QX_MXCSR_QUIET);
    after = mxcsr_after(QX_MXCSR_TRAPPING, [&] { sf_vec_axpy(x.data(), x.data(), y.data(), 8, 0.5); });
    EXPECT_EQ(after & QX_MXCSR_MASKS, QX_MXCSR_TRAPPING);
    // The caller's stale flags are gone: the quiet mode starts with none.
    after = mxcsr_after(QX_MXCSR_TRAPPING | QX_MXCSR_FLAG_DIVZERO,
                        [&] { sf_vec_add(x.data(), x.data(), y.data(), 8); });
    EXPECT_EQ(after & QX_MXCSR_FLAG_DIVZERO, 0u);
}

TEST(SfPackedRank1Update, RowsWithZeroMultiplierAreSkipped) {
    const double p[3] = {0, 2, 3};
    double q[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(with_traps([&] { return sf_packed_rank1_update(p, 3, 0.5, q); }), 1);
    // Q(1,0) += 0, Q(1,1) += 2, Q(2,0) += 0, Q(2,1) += 3, Q(2,2) += 4.5.
    const double expected[6] = {1, 1, 3, 1, 4, 5.5};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(SameBits(q[i], expected[i])) << i;
}

TEST(SfPackedRank1Update, MissingInputOrZeroWeightChangesNothing) {
    const double missing_p[3] = {1, MISSING_INVALID, 2};
    const double p[3] = {1, 2, 3};
    const double missing_w = std::bit_cast<double>(0xFFFF000000000001ull);  // any top-16-ones pattern
    struct Case {
        const double* p;
        double w;
    };
    const Case cases[] = {{missing_p, 1.0}, {p, 0.0}, {p, -0.0}, {p, MISSING_INVALID}, {p, missing_w}};
    for (const auto& c : cases) {
        double q[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(with_traps([&] { return sf_packed_rank1_update(c.p, 3, c.w, q); }), 0);
        EXPECT_EQ(q[5], 6);
        EXPECT_EQ(q[0], 1);
    }
}

TEST(SfPackedRank1Update, MatchesTheFullOuterProductOnALargeTriangle) {
    const int n = 60;
    auto p = random_vector(n, 6);
    p[7] = 0.0;
    std::vector<double> q(n * (n + 1) / 2, 0.25);
    EXPECT_EQ(with_traps([&] { return sf_packed_rank1_update(p.data(), n, 1.5, q.data()); }), 1);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c <= r; ++c) {
            double m = 1.5 * p[r];
            double want = r == 7 ? 0.25 : m * p[c] + 0.25;
            ASSERT_LE(std::fabs(q[sf_packed_index(r, c)] - want), ulp_of(m * p[c]) + ulp_of(want)) << r << " " << c;
        }
    }
}
