// Householder reflectors against reference LAPACK (dlapy2, dlarfg, dlarf,
// dlarfy) running on the same BLAS in the same process.
#include "dense/reflectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/la_constants.h"
#include "tests/dense/ref_lapack.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Draws n values uniform on [-1, 1) times scale; every call advances the caller's generator, so in
// a seeded test the call order fixes each vector.
std::vector<double> random_vector(std::mt19937_64& rng, size_t n, double scale = 1.0) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = scale * u(rng);
    return v;
}

// dlapy2 takes its arguments by address, which is why they are by-value copies here.
double ref_hypot(double x, double y) { return dlapy2_(&x, &y); }

}  // namespace

TEST(SafeHypot, BitwiseEqualToDlapy2) {
    struct Case {
        double x, y;
    };
    // Among the cases are squares that overflow (1e300) or underflow with a subnormal partner
    // (2e-310), signed zeros, and NaN against infinity in both orders.
    static const Case kCases[] = {{3, 4},        {4, 3},        {0, 0},          {0, -7},       {-7, 0},
                                  {1e300, 1e300}, {-1e300, 3e299}, {1e-300, 2e-310}, {1.5, -2.5},  {-0.0, 0.0},
                                  {kInf, 1},     {1, -kInf},    {kInf, kInf},    {kNaN, 1},     {1, kNaN},
                                  {kNaN, 0},     {kInf, kNaN},  {kNaN, kInf}};
    for_each_case(kCases, [](const Case& c) { EXPECT_TRUE(SameBits(dla_safe_hypot(c.x, c.y), ref_hypot(c.x, c.y))); });
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> expo(-300.0, 300.0);
    for (int k = 0; k < 2000; ++k) {
        // x = plus or minus 10^e with e uniform on [-300, 300), negative for odd k.
        double x = std::pow(10.0, expo(rng)) * (k % 2 ? -1.0 : 1.0);
        // y's exponent is divided by 1, 2, 3 or 4 as k mod 4 runs 0 to 3, so y spans fewer
        // decades; for example, k = 3 and a draw of -240 give y = 1e-60.
        double y = std::pow(10.0, expo(rng) / (1 + k % 4));
        ASSERT_TRUE(SameBits(dla_safe_hypot(x, y), ref_hypot(x, y))) << x << " " << y;
    }
}

TEST(SafeHypot, ExactValuesAndNonFinite) {
    EXPECT_EQ(dla_safe_hypot(3, 4), 5.0);
    EXPECT_EQ(dla_safe_hypot(0, -7), 7.0);
    // Compared with ==, so the result must equal the rounded product exactly even though 1e300
    // squared overflows.
    EXPECT_EQ(dla_safe_hypot(1e300, 1e300), 1e300 * std::sqrt(2.0));
    EXPECT_TRUE(std::isnan(dla_safe_hypot(kNaN, 2.0)));
    EXPECT_TRUE(std::isnan(dla_safe_hypot(2.0, kNaN)));
    EXPECT_EQ(dla_safe_hypot(-kInf, -kInf), kInf);
}

TEST(ReflectorGenerate, StatedValues) {
    struct Case {
        int n;
        double alpha, x;
        double beta, tau, v;
    };
    // Fields are the inputs n, alpha and x, then the expected beta, tau and v; for example, alpha
    // = 3 and x = 4 give norm 5, beta = -5, tau = (beta - alpha) / beta = 1.6 and v = x / (alpha -
    // beta) = 0.5, while -0.0 gives the same as +0.0.
    static const Case kCases[] = {
        {2, 3.0, 4.0, -5.0, 1.6, 0.5},     {2, -3.0, 4.0, 5.0, 1.6, -0.5},
        {2, 0.0, 2.0, -2.0, 1.0, 1.0},     {2, -0.0, 2.0, -2.0, 1.0, 1.0},
        {1, 7.0, 9.0, 7.0, 0.0, 9.0},      {0, 7.0, 9.0, 7.0, 0.0, 9.0},
        {2, -3.0, 0.0, -3.0, 0.0, 0.0},    {2, -3.0, 5e-293, -3.0, 0.0, 5e-293},
        {2, 3.0, LA_TINY, 3.0, 0.0, LA_TINY},
    };
    for_each_case(kCases, [](const Case& c) {
        // With n = 0 or 1 there is no x part, so x[1] must stay 9.
        double x[2] = {c.alpha, c.x};
        // tau starts at -1, so a path that never writes tau fails against the expected 0 or
        // positive value.
        double tau = -1.0;
        dla_reflector_generate(c.n, x, &tau);
        EXPECT_TRUE(SameBits(x[0], c.beta));
        EXPECT_TRUE(SameBits(tau, c.tau));
        EXPECT_TRUE(SameBits(x[1], c.v));
    });
}

TEST(ReflectorGenerate, BitwiseEqualToDlarfg) {
    std::mt19937_64 rng(7);
    for (int n : {2, 3, 5, 17, 64, 301}) {
        for (int inc : {1, 3}) {
            // With scale 1e-280, squares are about 1e-560, so a plain sum of squares would
            // underflow to zero.
            for (double scale : {1.0, 1e-150, 1e150, 1e-280}) {
                for (double alpha_sign : {1.0, -1.0}) {
                    // The vector holds n * inc entries; the gaps between strided entries must come
                    // back unchanged, since every entry is compared.
                    std::vector<double> x = random_vector(rng, static_cast<size_t>(n) * inc, scale);
                    // Sets alpha's sign explicitly so that both signs of beta are exercised.
                    x[0] = alpha_sign * std::fabs(x[0]);
                    std::vector<double> y = x;
                    double tau = 0, ref_tau = 0;
                    if (inc == 1)
                        dla_reflector_generate(n, x.data(), &tau);
                    else
                        dla_reflector_generate_strided(n, x.data(), inc, &tau);
                    // dlarfg takes alpha and x separately; x starts at y[inc] and has stride inc.
                    dlarfg_(&n, &y[0], &y[inc], &inc, &ref_tau);
                    SCOPED_TRACE(testing::Message() << "n=" << n << " inc=" << inc << " scale=" << scale);
                    ASSERT_TRUE(SameBits(tau, ref_tau));
                    for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(SameBits(x[i], y[i])) << i;
                }
            }
        }
    }
}

namespace {

// c and its copy after dla_reflector_apply and dlarf, for one side.
struct ApplyResult {
    // Both start as copies of c, so entries that neither routine writes must also match.
    std::vector<double> ours, ref;
};

ApplyResult apply_both(const char* side, int m, int n, const std::vector<double>& v, int incv, double tau,
                       const std::vector<double>& c, int ldc) {
    ApplyResult r{c, c};
    // dlarf needs n work entries for the left side and m for the right; max(m, n) + 1 covers both.
    std::vector<double> work(static_cast<size_t>(std::max(m, n)) + 1);
    dla_reflector_apply(side, m, n, v.data(), incv, tau, r.ours.data(), ldc, work.data());
    // Any side other than 'L' reaches dlarf as "R", so a lower-case "l" is compared as the right
    // side; the trailing 1 is the hidden length of side.
    dlarf_(side[0] == 'L' ? "L" : "R", &m, &n, v.data(), &incv, &tau, r.ref.data(), &ldc, work.data(), 1);
    return r;
}

}  // namespace

// The same DGEMV/DGER calls in the same order as DLARF, so the results agree
// bit for bit (DLARF's own shortcut for tau = 0 leaves c as DGER with -0.0 does).
TEST(ReflectorApply, BitwiseEqualToDlarf) {
    std::mt19937_64 rng(3);
    struct Case {
        const char* side;
        int m, n, incv, trailing_zeros_v, zero_border;
        double tau;
    };
    static const Case kCases[] = {
        {"L", 7, 5, 1, 0, 0, 1.3}, {"R", 7, 5, 1, 0, 0, 1.3}, {"L", 9, 6, 2, 3, 0, 1.1},
        {"R", 6, 9, 2, 3, 0, 1.1}, {"L", 8, 8, 1, 0, 3, 1.7}, {"R", 8, 8, 1, 0, 3, 1.7},
        {"L", 40, 33, 1, 2, 5, 1.9}, {"R", 33, 40, 3, 2, 5, 1.9}, {"L", 5, 4, 1, 0, 0, 0.0},
        {"R", 5, 4, 1, 0, 0, 0.0},  {"L", 1, 1, 1, 0, 0, 2.0},
    };
    for_each_case(kCases, [&](const Case& k) {
        bool left = k.side[0] == 'L';
        // v's length is m on the left and n on the right.
        int lv = left ? k.m : k.n;
        std::vector<double> v = random_vector(rng, static_cast<size_t>(lv) * k.incv);
        // For example, lv = 9, incv = 2 and 3 trailing zeros clear v[16], v[14] and v[12].
        for (int i = 0; i < k.trailing_zeros_v; ++i) v[static_cast<size_t>(lv - 1 - i) * k.incv] = 0.0;
        // Two padding rows per column stay random and are compared at the end.
        int ldc = k.m + 2;
        std::vector<double> c = random_vector(rng, static_cast<size_t>(ldc) * k.n);
        // Zero border: trailing columns (left) or rows (right) of c.
        for (int b = 0; b < k.zero_border; ++b)
            for (int t = 0; t < (left ? k.m : k.n); ++t) {
                if (left)
                    c[static_cast<size_t>(k.n - 1 - b) * ldc + t] = 0.0;
                else
                    c[static_cast<size_t>(t) * ldc + (k.m - 1 - b)] = 0.0;
            }
        ApplyResult r = apply_both(k.side, k.m, k.n, v, k.incv, k.tau, c, ldc);
        // Runs over every entry of c, padding rows included.
        for (size_t i = 0; i < c.size(); ++i) ASSERT_TRUE(SameBits(r.ours[i], r.ref[i])) << i;
    });
}

TEST(ReflectorApply, SparseVectorAndZeroBlockAndSide) {
    const int m = 4, n = 3, ldc = 4;
    std::vector<double> c(ldc * n);
    for (size_t i = 0; i < c.size(); ++i) c[i] = 1.0 + static_cast<double>(i);
    std::vector<double> work(8);
    // With tau = 2, H = I - 2 e0 e0' negates row 0 on the left or column 0 on the right; for
    // example, c[0] = 1 becomes -1.
    const double e0[4] = {1, 0, 0, 0};
    // v = e0 only touches row 0 (left) ...
    std::vector<double> left = c;
    dla_reflector_apply("L", m, n, e0, 1, 2.0, left.data(), ldc, work.data());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            EXPECT_EQ(left[j * ldc + i], i == 0 ? -c[j * ldc] : c[j * ldc + i]);
    // ... or column 0 (right), and a lower-case side means the right.
    std::vector<double> right = c, lower = c;
    dla_reflector_apply("R", m, n, e0, 1, 2.0, right.data(), ldc, work.data());
    dla_reflector_apply("l", m, n, e0, 1, 2.0, lower.data(), ldc, work.data());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            EXPECT_EQ(right[j * ldc + i], j == 0 ? -c[i] : c[j * ldc + i]);
            EXPECT_TRUE(SameBits(lower[j * ldc + i], right[j * ldc + i]));
        }
    // Rows that v covers entirely zero: c unchanged.
    std::vector<double> z(ldc * n, 0.0);
    z[3] = 5.0;  // row 3 is outside v's support
    // v2 is supported on rows 0 and 1, where z is zero, so v' z is exactly 0 in every column and
    // nothing changes, including row 3's 5.0.
    const double v2[4] = {1, 0.5, 0, 0};
    std::vector<double> before = z;
    dla_reflector_apply("L", m, n, v2, 1, 1.5, z.data(), ldc, work.data());
    for (size_t i = 0; i < z.size(); ++i) EXPECT_TRUE(SameBits(z[i], before[i]));
}

TEST(ReflectorApply, GeneratedReflectorIsOrthogonal) {
    std::mt19937_64 rng(5);
    const int m = 23, n = 11, ldc = m;
    std::vector<double> v = random_vector(rng, m);
    double tau = 0;
    dla_reflector_generate(m, v.data(), &tau);
    // dla_reflector_generate leaves beta in v[0]; the reflector's vector has a unit first entry,
    // so it is written back in.
    v[0] = 1.0;
    std::vector<double> c = random_vector(rng, static_cast<size_t>(m) * n), h = c;
    std::vector<double> work(n);
    dla_reflector_apply("L", m, n, v.data(), 1, tau, h.data(), ldc, work.data());
    dla_reflector_apply("L", m, n, v.data(), 1, tau, h.data(), ldc, work.data());
    // H is symmetric and orthogonal: applying it twice gives c back to a few ulps.
    for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(h[i], c[i], 16 * LA_ULP);
}

TEST(SymmetricReflectorApply, MatchesDlarfyAndLeavesUpperTriangle) {
    std::mt19937_64 rng(9);
    for (int n : {1, 2, 5, 31, 70}) {
        SCOPED_TRACE(n);
        // Rows n through n + 2 of each column are padding and must come back unchanged.
        const int ldc = n + 3;
        std::vector<double> c = random_vector(rng, static_cast<size_t>(ldc) * n);
        // The strict upper triangle holds NaNs: if it were read, they would spread.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < j; ++i) c[static_cast<size_t>(j) * ldc + i] = kNaN;
        std::vector<double> v = random_vector(rng, n);
        double tau = 0;
        dla_reflector_generate(n, v.data(), &tau);
        // Restores the unit first entry that dla_reflector_generate replaced with beta.
        v[0] = 1.0;
        std::vector<double> ours = c, ref = c, work(n);
        dla_symmetric_reflector_apply(n, v.data(), tau, ours.data(), ldc, work.data());
        int one = 1;
        dlarfy_("L", &n, v.data(), &one, &tau, ref.data(), &ldc, work.data(), 1);
        // Entries of c are at most 1 and H is orthogonal, so every entry of
        // H*c*H is at most n; tau enters at a different place than in DLARFY,
        // which costs a few roundings per product term.
        const double tol = 32.0 * n * LA_EPS;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < ldc; ++i) {
                size_t p = static_cast<size_t>(j) * ldc + i;
                // The NaN upper triangle and the padding go through SameBits rather than ==, since
                // NaN never equals itself.
                if (i < j || i >= n)
                    EXPECT_TRUE(SameBits(ours[p], c[p])) << i << "," << j;
                else
                    EXPECT_NEAR(ours[p], ref[p], tol) << i << "," << j;
            }
    }
}
