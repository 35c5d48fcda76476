// Bisection: the kernel against reference LAPACK's dlaebz (serial, nbmin 0)
// and the drivers against dstebz with abstol 0. The recurrences associate
// differently, so eigenvalues are compared within 8 ulp ||T|| + 2 pivmin,
// counts exactly (at points away from the eigenvalues).
#include "dense/tridiag_bisect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "dense/tridiag_bisect_kernel.h"
#include "qxvela/codes.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack_calls.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

std::vector<double> squares(const TridiagonalMatrix& t) {
    std::vector<double> e2(t.e.size() + 1, 0.0);
    for (size_t i = 0; i < t.e.size(); ++i) e2[i] = t.e[i] * t.e[i];
    return e2;
}

double pivmin_of(const std::vector<double>& e2) {
    double p = 1.0;
    for (double x : e2) p = std::max(p, x);
    return LA_TINY * p;
}

struct KernelRun {
    std::vector<double> ab, c;  // pairs
    std::vector<int> nab, nval;
    int mout = -5, info = -5;
};

// dlaebz on the same intervals, translated from its mmax x 2 columns to pairs.
KernelRun dlaebz(int ijob, int nitmax, const TridiagonalMatrix& t, int mmax, const KernelRun& in, int minp) {
    int n = static_cast<int>(t.d.size()), nbmin = 0;
    const std::vector<double> e2 = squares(t);
    const double pivmin = pivmin_of(e2), abstol = LA_TINY, reltol = LA_ULP;
    std::vector<double> ab(2 * mmax), c(mmax), work(mmax);
    std::vector<int> nab(2 * mmax), nval(mmax), iwork(mmax);
    for (int i = 0; i < minp; ++i) {
        ab[i] = in.ab[2 * i];
        ab[mmax + i] = in.ab[2 * i + 1];
        nab[i] = in.nab[2 * i];
        nab[mmax + i] = in.nab[2 * i + 1];
        if (!in.c.empty()) c[i] = in.c[i];
        if (!in.nval.empty()) nval[i] = in.nval[i];
    }
    KernelRun out;
    std::vector<double> e(t.e);
    e.push_back(0.0);
    dlaebz_(&ijob, &nitmax, &n, &mmax, &minp, &nbmin, &abstol, &reltol, &pivmin, t.d.data(), e.data(), e2.data(),
            nval.data(), ab.data(), c.data(), &out.mout, nab.data(), work.data(), iwork.data(), &out.info);
    out.ab.resize(2 * mmax);
    out.nab.resize(2 * mmax);
    out.nval = nval;
    out.c = c;
    for (int i = 0; i < mmax; ++i) {
        out.ab[2 * i] = ab[i];
        out.ab[2 * i + 1] = ab[mmax + i];
        out.nab[2 * i] = nab[i];
        out.nab[2 * i + 1] = nab[mmax + i];
    }
    return out;
}

KernelRun ours(int ijob, int nitmax, const TridiagonalMatrix& t, int mmax, KernelRun in, int minp) {
    const int n = static_cast<int>(t.d.size());
    const std::vector<double> e2 = squares(t);
    in.ab.resize(2 * mmax);
    in.nab.resize(2 * mmax);
    in.c.resize(mmax);
    in.nval.resize(mmax);
    with_traps([&] {
        dla_tridiag_bisect_kernel(ijob, nitmax, n, mmax, minp, 1.0, 1.0, pivmin_of(e2), t.d.data(), e2.data(),
                                  ijob == 3 ? in.nval.data() : nullptr, in.ab.data(), ijob == 1 ? nullptr : in.c.data(),
                                  &in.mout, in.nab.data(), &in.info);
    });
    return in;
}

// Eigenvalues of the converged intervals, one entry per eigenvalue, sorted.
std::vector<double> midpoints(const KernelRun& r, int count) {
    std::vector<double> w;
    for (int i = 0; i < count; ++i)
        for (int k = r.nab[2 * i]; k < r.nab[2 * i + 1]; ++k) w.push_back(0.5 * (r.ab[2 * i] + r.ab[2 * i + 1]));
    std::sort(w.begin(), w.end());
    return w;
}

}  // namespace

TEST(BisectKernel, CountsMatchDlaebz) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (MatrixFamily f : {MatrixFamily::random_indefinite, MatrixFamily::toeplitz_121, MatrixFamily::wilkinson,
                           MatrixFamily::clement, MatrixFamily::glued_wilkinson_1e8}) {
        TridiagonalMatrix t = tridiag_family(f, 30, 1.0, 5);
        KernelRun in;
        const int minp = 8;
        for (int i = 0; i < minp; ++i) {
            double a = u(rng) * 5, b = u(rng) * 5;
            in.ab.push_back(std::min(a, b));
            in.ab.push_back(std::max(a, b));
        }
        in.nab.assign(2 * minp, 0);
        KernelRun o = ours(1, 0, t, minp, in, minp);
        KernelRun r = dlaebz(1, 0, t, minp, in, minp);
        EXPECT_EQ(o.info, 0);
        EXPECT_EQ(o.mout, r.mout) << family_name(f);
        for (int i = 0; i < 2 * minp; ++i) EXPECT_EQ(o.nab[i], r.nab[i]) << family_name(f) << " " << i;
    }
}

TEST(BisectKernel, RefinementAndSearchMatchDlaebz) {
    for (MatrixFamily f : {MatrixFamily::random_indefinite, MatrixFamily::toeplitz_121, MatrixFamily::wilkinson,
                           MatrixFamily::clement, MatrixFamily::glued_wilkinson_1e14, MatrixFamily::clustered_arithmetic}) {
        SCOPED_TRACE(family_name(f));
        const int n = 40;
        TridiagonalMatrix t = tridiag_family(f, n, 1.0, 9);
        const double tn = tridiag_max_abs(t);
        const double gl = -3.0 * tn - 1.0, gu = 3.0 * tn + 1.0;
        // Job 2 on the Gershgorin-like interval after job 1's counts.
        KernelRun in;
        in.ab = {gl, gu};
        in.nab = {0, 0};
        in = ours(1, 0, t, 1, in, 1);
        ASSERT_EQ(in.nab[0], 0);
        ASSERT_EQ(in.nab[1], n);
        KernelRun o = ours(2, 200, t, n, in, 1);
        KernelRun r = dlaebz(2, 200, t, n, in, 1);
        ASSERT_EQ(o.info, 0);
        ASSERT_EQ(r.info, 0);
        EXPECT_EQ(o.mout, r.mout);
        std::vector<double> wo = midpoints(o, o.mout), wr = midpoints(r, r.mout);
        ASSERT_EQ(wo.size(), static_cast<size_t>(n));
        ASSERT_EQ(wr.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) EXPECT_NEAR(wo[i], wr[i], 8 * LA_ULP * tn + 1e-300) << i;
        // Job 3: the points where the count reaches 7 and 30.
        KernelRun s;
        s.ab = {gl, gu, gl, gu};
        s.nab = {-1, n + 1, -1, n + 1};
        s.c = {gl, gu};
        s.nval = {7, 30};
        KernelRun o3 = ours(3, 200, t, 2, s, 2);
        KernelRun r3 = dlaebz(3, 200, t, 2, s, 2);
        EXPECT_EQ(o3.info, r3.info);
        EXPECT_EQ(o3.nval, (std::vector<int>(r3.nval.begin(), r3.nval.begin() + 2)));
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(o3.ab[i], r3.ab[i], 8 * LA_ULP * tn + 1e-300) << i;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(o3.nab[i], r3.nab[i]) << i;
    }
}

TEST(BisectKernel, EdgeCases) {
    TridiagonalMatrix t = tridiag_family(MatrixFamily::toeplitz_121, 10, 1.0, 1);
    // Job 1 with no intervals writes nothing else.
    KernelRun in;
    in.ab = {0.0, 5.0};
    in.nab = {-9, -9};
    KernelRun o = ours(1, 0, t, 1, in, 0);
    EXPECT_EQ(o.mout, 0);
    EXPECT_EQ(o.info, 0);
    EXPECT_EQ(o.nab[0], -9);
    // No passes allowed: nothing refined, info = mout = minp, midpoints written.
    in.nab = {0, 10};
    in.ab = {-1.0, 5.0};
    o = ours(2, 0, t, 10, in, 1);
    EXPECT_EQ(o.info, 1);
    EXPECT_EQ(o.mout, 1);
    EXPECT_EQ(o.c[0], 2.0);
    EXPECT_EQ(o.ab[0], -1.0);
    EXPECT_EQ(o.ab[1], 5.0);
    // An interval holding no eigenvalue has converged at once.
    in.ab = {5.0, 6.0};
    in.nab = {10, 10};
    o = ours(2, 50, t, 10, in, 1);
    EXPECT_EQ(o.info, 0);
    EXPECT_EQ(o.mout, 1);
    // Too few intervals for the eigenvalues inside: mmax + 1.
    in.ab = {-1.0, 5.0};
    in.nab = {0, 10};
    o = ours(2, 50, t, 3, in, 1);
    EXPECT_EQ(o.info, 4);
    EXPECT_EQ(o.mout, -5);  // not written
    // Order 1: job 1 counts d - x < pivmin, jobs 2 and 3 d - x <= pivmin.
    TridiagonalMatrix one{{0.0}, {}};
    const double pivmin = LA_TINY;
    KernelRun at;
    at.ab = {-pivmin, 0.0};
    at.nab = {0, 0};
    o = ours(1, 0, one, 1, at, 1);
    EXPECT_EQ(o.nab[0], 0);  // d - x = pivmin: not below it
    EXPECT_EQ(o.nab[1], 1);  // d - x = 0
    KernelRun s;
    s.ab = {-4.0, 4.0};
    s.nab = {0, 1};
    s.c = {-pivmin};
    s.nval = {0};
    o = ours(3, 1, one, 1, s, 1);
    EXPECT_EQ(o.nab[1], 1);  // counted: d - x = pivmin
    EXPECT_EQ(o.ab[1], -pivmin);
}

namespace {

struct BisectRun {
    int result = -1, m = -1, nsplit = -1;
    std::vector<double> w;
    std::vector<int> iblock, isplit;
};

BisectRun ours_bisect(bool index_variant, char range, char order, const TridiagonalMatrix& t, double vl, double vu,
                      int il, int iu) {
    const int n = static_cast<int>(t.d.size());
    BisectRun r;
    r.w.assign(n + 1, -777.0);
    r.iblock.assign(n + 1, -7);
    r.isplit.assign(n + 1, -7);
    std::vector<double> work(4 * static_cast<size_t>(n) + 2, -777.0);
    std::vector<int> iwork(std::max(2 * n, 6) + 2, -7);
    r.result = with_traps([&] {
        auto f = index_variant ? dla_tridiag_bisect_index : dla_tridiag_bisect;
        return f(range, order, n, vl, vu, il, iu, t.d.data(), t.e.data(), &r.m, &r.nsplit, r.w.data(), r.iblock.data(),
                 r.isplit.data(), work.data(), iwork.data());
    });
    EXPECT_EQ(work[4 * n], -777.0);
    EXPECT_EQ(iwork[std::max(2 * n, 6)], -7);
    EXPECT_EQ(r.w[n], -777.0);
    return r;
}

BisectRun dstebz(char range, char order, const TridiagonalMatrix& t, double vl, double vu, int il, int iu) {
    TridiagSelection s = dstebz_reference(range, order, t, vl, vu, il, iu);
    BisectRun r;
    r.result = s.info;
    r.m = s.m;
    r.nsplit = s.nsplit;
    r.w = s.w;
    r.iblock = s.iblock;
    r.isplit = s.isplit;
    return r;
}

void expect_same_selection(const BisectRun& o, const BisectRun& r, double tol) {
    ASSERT_EQ(o.result, LA_OK);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(o.m, r.m);
    ASSERT_EQ(o.nsplit, r.nsplit);
    for (int k = 0; k < o.nsplit; ++k) EXPECT_EQ(o.isplit[k], r.isplit[k]) << "block end " << k;
    for (int i = 0; i < o.m; ++i) {
        EXPECT_NEAR(o.w[i], r.w[i], tol) << i;
        EXPECT_EQ(o.iblock[i], r.iblock[i]) << i;
    }
}

}  // namespace

TEST(TridiagBisect, MatchesDstebz) {
    for (MatrixFamily f : kAllFamilies)
        for (int n : {2, 3, 7, 25, 100})
            for (char order : {'B', 'E'}) {
                SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n << " order " << order);
                TridiagonalMatrix t = tridiag_family(f, n, 1.0, 21);
                // A few diagonal blocks where the family has none.
                if (n > 5 && !is_tridiagonal_family(f)) t.e[n / 3] = t.e[2 * n / 3] = 0.0;
                const double tn = tridiag_max_abs(t), tol = 8 * LA_ULP * tn + 1e-300;
                // The whole spectrum: 'A' for dstebz, il = 1, iu = n for ours.
                expect_same_selection(ours_bisect(false, 'A', order, t, 0.0, 0.0, 1, n), dstebz('A', order, t, 0, 0, 1, n), tol);
                // Index ranges.
                const int ranges[][2] = {{1, 1}, {n, n}, {1, (n + 1) / 2}, {(n + 1) / 2, n}, {2, n - 1}};
                for (const auto& ir : ranges) {
                    if (ir[0] > ir[1] || ir[1] - ir[0] + 1 == n) continue;
                    SCOPED_TRACE(testing::Message() << "il=" << ir[0] << " iu=" << ir[1]);
                    expect_same_selection(ours_bisect(false, 'I', order, t, 0, 0, ir[0], ir[1]),
                                          dstebz('I', order, t, 0, 0, ir[0], ir[1]), tol);
                    expect_same_selection(ours_bisect(true, 'X', order, t, 0, 0, ir[0], ir[1]),
                                          dstebz('I', order, t, 0, 0, ir[0], ir[1]), tol);
                }
                // Value intervals between eigenvalues (from the whole spectrum).
                BisectRun all = dstebz('A', 'E', t, 0, 0, 1, n);
                const double intervals[][2] = {{all.w[0] - 1.0, all.w[n - 1] + 1.0},
                                               {0.5 * (all.w[0] + all.w[n / 2]) , all.w[n - 1] + 1.0},
                                               {-1e-3, 1e-3 + 0.37},
                                               {all.w[n - 1] + 1.0, all.w[n - 1] + 2.0}};
                for (const auto& iv : intervals) {
                    // Avoid an end on an eigenvalue: the two recurrences may count it differently.
                    bool near = false;
                    for (double x : all.w) near |= std::fabs(x - iv[0]) < 1e-9 * (tn + 1) || std::fabs(x - iv[1]) < 1e-9 * (tn + 1);
                    if (near) continue;
                    SCOPED_TRACE(testing::Message() << "vl=" << iv[0] << " vu=" << iv[1]);
                    expect_same_selection(ours_bisect(false, 'V', order, t, iv[0], iv[1], 1, 1),
                                          dstebz('V', order, t, iv[0], iv[1], 1, 1), tol);
                }
            }
}

TEST(TridiagBisect, OrderOneAndEmpty) {
    TridiagonalMatrix one{{3.0}, {}};
    BisectRun r = ours_bisect(false, 'V', 'B', one, 3.0, 4.0, 1, 1);  // vl >= d: outside (vl, vu]
    EXPECT_EQ(r.m, 0);
    EXPECT_EQ(r.nsplit, 1);
    EXPECT_EQ(r.isplit[0], 1);
    r = ours_bisect(false, 'V', 'B', one, 2.0, 3.0, 1, 1);  // vu = d: inside
    EXPECT_EQ(r.m, 1);
    EXPECT_EQ(r.w[0], 3.0);
    r = ours_bisect(false, 'I', 'B', one, 5.0, 6.0, 1, 1);  // any other range: taken
    EXPECT_EQ(r.m, 1);
    r = ours_bisect(true, 'V', 'B', one, 5.0, 6.0, 1, 1);
    EXPECT_EQ(r.m, 1);
    // n < 1: nothing found, nothing else written.
    TridiagonalMatrix none{{}, {}};
    r = ours_bisect(false, 'A', 'E', none, 0, 0, 1, 1);
    EXPECT_EQ(r.result, LA_OK);
    EXPECT_EQ(r.m, 0);
    EXPECT_EQ(r.nsplit, 0);
    // An empty value interval.
    TridiagonalMatrix t = tridiag_family(MatrixFamily::toeplitz_121, 12, 1.0, 1);
    r = ours_bisect(false, 'V', 'E', t, 10.0, 11.0, 1, 1);
    EXPECT_EQ(r.result, LA_OK);
    EXPECT_EQ(r.m, 0);
}

// A value-interval call whose il, iu happen to span n rows takes the whole
// spectrum, whatever vl and vu say (documented: callers asking for an
// interval must not pass il = 1, iu = n).
TEST(TridiagBisect, WholeSpectrumRuleOverridesTheInterval) {
    TridiagonalMatrix t = tridiag_family(MatrixFamily::toeplitz_121, 12, 1.0, 1);
    BisectRun r = ours_bisect(false, 'V', 'E', t, 10.0, 11.0, 1, 12);
    EXPECT_EQ(r.result, LA_OK);
    EXPECT_EQ(r.m, 12);
    r = ours_bisect(false, 'V', 'E', t, 10.0, 11.0, 3, 14);
    EXPECT_EQ(r.m, 12);
}

TEST(TridiagBisect, DiagonalMatrixAndSplitThreshold) {
    TridiagonalMatrix t{{3.0, -1.0, 2.0, 0.5}, {0.0, 0.0, 0.0}};
    BisectRun b = ours_bisect(false, 'A', 'B', t, 0, 0, 1, 4);
    EXPECT_EQ(b.nsplit, 4);
    EXPECT_EQ(b.w, (std::vector<double>{3.0, -1.0, 2.0, 0.5, -777.0}));
    BisectRun e = ours_bisect(false, 'A', 'E', t, 0, 0, 1, 4);
    EXPECT_EQ(std::vector<double>(e.w.begin(), e.w.begin() + 4), (std::vector<double>{-1.0, 0.5, 2.0, 3.0}));
    EXPECT_EQ(std::vector<int>(e.iblock.begin(), e.iblock.begin() + 4), (std::vector<int>{1, 3, 2, 0}));
    // Split where e(j)^2 falls below 2^-104 |d(j+1) d(j)| (+ LA_TINY), as
    // dstebz splits: with d = (1, 1), from e = 2^-52 down. Between 2^-53
    // and 2^-52 the coupling is at the rounding level of a reduction, and
    // a block held together by it can be a cluster that inverse iteration
    // cannot separate.
    for (double e0 : {0x1p-52, std::nextafter(0x1p-52, 1.0), std::nextafter(0x1p-52, 0.0), 0x1.8p-53, 0x1p-53,
                      0x1.1p-52}) {
        TridiagonalMatrix s{{1.0, 1.0}, {e0}};
        BisectRun r = ours_bisect(false, 'A', 'B', s, 0, 0, 1, 2);
        EXPECT_EQ(r.nsplit, dstebz('A', 'B', s, 0, 0, 1, 2).nsplit) << std::hexfloat << e0;
        EXPECT_EQ(r.nsplit, e0 * e0 >= 0x1p-104 ? 1 : 2) << std::hexfloat << e0;
    }
}

TEST(TridiagBisect, EqualEigenvaluesInOneBlock) {
    // Two glued identical Wilkinson blocks with a coupling below resolution:
    // pairs of eigenvalues equal to working accuracy, each its own entry.
    TridiagonalMatrix t = tridiag_family(MatrixFamily::glued_wilkinson_1e14, 42, 1.0, 1);
    BisectRun r = ours_bisect(false, 'A', 'E', t, 0, 0, 1, 42);
    ASSERT_EQ(r.result, LA_OK);
    ASSERT_EQ(r.m, 42);
    BisectRun ref = dstebz('A', 'E', t, 0, 0, 1, 42);
    for (int i = 0; i < 42; ++i) EXPECT_NEAR(r.w[i], ref.w[i], 8 * LA_ULP * 11);
}

// An index range either yields exactly iu - il + 1 eigenvalues or reports
// LA_NOT_ALL_FOUND, never fewer with LA_OK: over clusters equal to working
// accuracy, and for a range that cannot be met at all (il > iu + 1, where the
// searches and the block pass agree on zero eigenvalues and nothing else
// would notice).
TEST(TridiagBisect, IndexRangeYieldsTheCountAskedFor) {
    for (int n : {42, 63}) {
        TridiagonalMatrix t = tridiag_family(MatrixFamily::glued_wilkinson_1e14, n, 1.0, 1);
        for (int il = 1; il <= n; ++il)
            for (int iu = il; iu <= n && iu < il + 3; ++iu) {
                BisectRun r = ours_bisect(false, 'I', 'E', t, 0, 0, il, iu);
                if (r.result == LA_OK) {
                    EXPECT_EQ(r.m, iu - il + 1) << n << " " << il << " " << iu;
                }
            }
    }
    TridiagonalMatrix t = tridiag_family(MatrixFamily::toeplitz_121, 10, 1.0, 1);
    BisectRun r = ours_bisect(false, 'I', 'E', t, 0, 0, 6, 4);
    EXPECT_EQ(r.result, LA_NOT_ALL_FOUND);
}

// The tridiagonal form of Q I Q' (order 25, all eigenvalues within a few
// units of 1) splits into blocks of 22, 2 and 1 rows. The index search for
// the two largest puts the lower end wl exactly on the widened Gershgorin
// upper end of the 2-row block: that block lies wholly at or below wl, so
// both its eigenvalues count below wl and below wu. Skipped as an empty
// interval instead, it dropped two from both counts and the range came back
// short (LA_NOT_ALL_FOUND), where dstebz finds both.
TEST(TridiagBisect, BlockEndingAtTheLowerEndOfAnIndexRangeIsCounted) {
    const TridiagonalMatrix t{
        {0x1.fffffffffffffp-1, 0x1.ffffffffffffap-1, 0x1.ffffffffffffep-1, 0x1.ffffffffffff6p-1, 0x1.ffffffffffff7p-1,
         0x1.ffffffffffffap-1, 0x1.0000000000001p+0, 0x1.ffffffffffffcp-1, 0x1.0000000000001p+0, 0x1.ffffffffffffep-1,
         0x1.ffffffffffffap-1, 0x1.ffffffffffffcp-1, 0x1.ffffffffffff7p-1, 0x1.ffffffffffff4p-1, 0x1.ffffffffffffcp-1,
         0x1.ffffffffffffcp-1, 0x1.ffffffffffffdp-1, 0x1.ffffffffffffbp-1, 0x1.ffffffffffffcp-1, 0x1p+0,
         0x1.0000000000003p+0, 0x1.0000000000003p+0, 0x1.0000000000001p+0, 0x1.0000000000001p+0, 0x1.ffffffffffffap-1},
        {0x1.665de86de9398p-52, -0x1.25d718c7f71a4p-51, 0x1.b81ec0a74bb8ep-51, -0x1.37361b16b8cd1p-50,
         -0x1.b6c9561a7688fp-51, -0x1.7dfbacc47d602p-51, -0x1.e83c817211732p-52, -0x1.060141067a809p-51,
         -0x1.4d7c93b6c6997p-51, 0x1.576ebef3c2e23p-52, -0x1.051a014accacdp-51, 0x1.9fcb5e05377bdp-52,
         -0x1.cde67a6464f9cp-51, 0x1.fefca9f21a42dp-52, -0x1.2f1aa3b292d87p-52, 0x1.6b9c37bfb02c5p-52,
         -0x1.f438fdd956c7p-52, -0x1.c584c5e1695c1p-52, 0x1.a8a1b3a2d0772p-52, 0x1.30b8c64bb89ebp-52,
         0x1.f87b000b691e8p-51, 0x1.34163763bed0ep-54, -0x1.0c2139cbd2721p-52, -0x1.55f860f9d1064p-54}};
    for (char order : {'B', 'E'}) {
        SCOPED_TRACE(order);
        const BisectRun ref = dstebz('I', order, t, 0, 0, 24, 25);
        ASSERT_EQ(ref.nsplit, 3);
        ASSERT_EQ(ref.isplit[1] - ref.isplit[0], 2);
        expect_same_selection(ours_bisect(false, 'I', order, t, 0, 0, 24, 25), ref, 8 * LA_ULP);
        expect_same_selection(ours_bisect(true, 'X', order, t, 0, 0, 24, 25), ref, 8 * LA_ULP);
    }
}
