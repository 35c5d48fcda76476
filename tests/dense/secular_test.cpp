// The secular-equation pieces of divide and conquer against reference
// LAPACK: the three-pole step against dlaed6, one root against dlaed4 (three
// poles or more), the merge against dlaed3. The stopping test of the
// three-pole step is stricter than LAPACK's and the sums run in their own
// order, so values agree to a few units in the last place, not bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "dense/la_constants.h"
#include "dense/secular_root.h"
#include "dense/secular_step3.h"
#include "dense/tridiag_dc_merge.h"
#include "qxvela/codes.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/fixture_blocks.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

double lapack_step3(int no_guess, int orgati, double rho, const double* d, const double* z, double finit, int* info) {
    const int kniter = no_guess ? 1 : 2;
    double tau = 0.0;
    dlaed6_(&kniter, &orgati, &rho, d, z, &finit, &tau, info);
    return tau;
}

// The three-pole function at x.
double f3(const double* d, const double* z, double finit, double x) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) s += z[i] / (d[i] * (d[i] - x));
    return finit + x * s;
}

// How far a root accepted by either stopping test (|f| <= 2 ulp times the
// error bound, LAPACK's; ulp times it, ours) can lie from the true one: twice
// that tolerance over the slope, plus the bracket test's ulp |tau|.
double step3_tolerance(const double* d, const double* z, double finit, double tau) {
    double err = 0.0, slope = 0.0;
    for (int i = 0; i < 3; ++i) {
        err += std::fabs(z[i] / (d[i] * (d[i] - tau)));
        slope += z[i] / ((d[i] - tau) * (d[i] - tau));
    }
    err = 8.0 * (std::fabs(finit) + std::fabs(tau) * err) + std::fabs(tau) * slope;
    return 4.0 * LA_ULP * err / slope + 2.0 * LA_ULP * std::fabs(tau);
}

}  // namespace

TEST(SecularStep3, MatchesDlaed6) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int compared = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int orgati = trial % 2, no_guess = (trial / 2) % 2;
        double d[3], z[3];
        // Poles around 0, the bracketing pair on the side orgati names.
        const double g1 = 1e-3 + u(rng), g2 = 1e-3 + u(rng), g3 = 1e-3 + u(rng);
        if (orgati) {
            d[1] = -g1;
            d[0] = d[1] - g2;
            d[2] = g3;
        } else {
            d[1] = g1;
            d[2] = d[1] + g2;
            d[0] = -g3;
        }
        for (double& x : z) x = u(rng);
        const double finit = (u(rng) - 0.5) * 4.0;
        const double rho = (u(rng) - 0.3) * 3.0;
        int info = 0;
        const double ref = lapack_step3(no_guess, orgati, rho, d, z, finit, &info);
        double tau = -99.0;
        const int res = with_traps([&] { return dla_secular_step3(no_guess, orgati, rho, d, z, finit, &tau); });
        if (info != 0) continue;
        ASSERT_EQ(res, LA_OK) << trial;
        ++compared;
        // The root is on the side of 0 that finit's sign says, inside the bracket.
        if (finit < 0.0) {
            EXPECT_GE(tau, 0.0);
        } else {
            EXPECT_LE(tau, 0.0);
        }
        EXPECT_NEAR(tau, ref, step3_tolerance(d, z, finit, ref)) << trial;
        EXPECT_LE(std::fabs(f3(d, z, finit, tau)), 1e-10 * (1.0 + std::fabs(finit))) << trial;
    }
    EXPECT_GT(compared, 3900);
}

// A start one unit in the last place below a pole of order 1e-33: the data
// are rescaled by 1/LA_ULP_SQ, which is not a power of two, and the pole and
// the start round to the same value. The start is then the root (without
// the guard, 1 / (pole - start) divides by zero). The inputs make the
// quadratic guess exactly 0x1.2000000000004p-109 with the pole at
// 0x1.2000000000005p-109 (found by a search over z(2)).
TEST(SecularStep3, StartThatRoundsOntoAPoleAfterRescaling) {
    const double d[3] = {-2.0, -1.0, 0x1.2000000000005p-109};
    const double z[3] = {0.5, 0.75, 2.5936727052411498e-49};
    const double rho = 0.3333333333333333, finit = -2.0;
    double tau = -99.0;
    const int res = with_traps([&] { return dla_secular_step3(0, 1, rho, d, z, finit, &tau); });
    ASSERT_EQ(res, LA_OK);
    int info = 0;
    const double ref = lapack_step3(0, 1, rho, d, z, finit, &info);
    ASSERT_EQ(info, 0);
    EXPECT_NEAR(tau, 0x1.2000000000004p-109, 4 * 0x1p-161);
    EXPECT_NEAR(tau, ref, 4 * 0x1p-161);
}

// A step whose quadratic model degenerates (a = c = 0 after scaling): b / a
// would divide by zero (a trap in this mode; LAPACK's infinite step lands
// outside the bracket and bisects). The step bisects. Inputs met in a merge
// of a glued Wilkinson matrix of order 500.
TEST(SecularStep3, DegenerateQuadraticBisects) {
    const double d[3] = {-0x1.4526b0170f84p-8, -0x1.c8d8daac5d9edp-70, 0x1.93fa6cbe210ep-5};
    const double z[3] = {0x1.498b678549453p-6, 0x1.e628fa3a7792bp-68, 0x1.bbba393d6f8cfp-4};
    const double rho = 0x1.db75516d817p+0, finit = -0x1.106d0798950adp+2;
    double tau = -99.0;
    ASSERT_EQ(with_traps([&] { return dla_secular_step3(0, 1, rho, d, z, finit, &tau); }), LA_OK);
    int info = 0;
    const double ref = lapack_step3(0, 1, rho, d, z, finit, &info);
    ASSERT_EQ(info, 0);
    EXPECT_NEAR(tau, ref, step3_tolerance(d, z, finit, ref));
}

TEST(SecularStep3, SmallDistanceRescalesAndScalesBack) {
    // Bracketing pole within 3e-33 of the start 0 (no guess): the data are
    // scaled up and the root scaled back.
    const double d[3] = {-2.0, -1e-33, 1.0};
    const double z[3] = {0.3, 1e-40, 0.4};
    for (double finit : {-0.5, 0.5}) {
        double tau = -99.0;
        ASSERT_EQ(with_traps([&] { return dla_secular_step3(1, 1, 0.0, d, z, finit, &tau); }), LA_OK);
        int info = 0;
        const double ref = lapack_step3(1, 1, 0.0, d, z, finit, &info);
        ASSERT_EQ(info, 0);
        EXPECT_NEAR(tau, ref, 16 * LA_ULP * std::fabs(ref)) << finit;
    }
}

namespace {

struct SecularProblem {
    std::vector<double> p, z;
    double rho;
};

SecularProblem random_problem(int k, std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SecularProblem s{std::vector<double>(k), std::vector<double>(k), 0.1 + 5.0 * u(rng)};
    double x = -1.0;
    for (int i = 0; i < k; ++i) {
        x += spread * (1e-6 + u(rng));
        s.p[i] = x;
    }
    double nrm = 0.0;
    for (double& v : s.z) {
        v = u(rng) - 0.3;
        nrm += v * v;
    }
    for (double& v : s.z) v /= std::sqrt(nrm);
    return s;
}

// How far a root accepted by the convergence test |w| <= eps e (eps the
// unit roundoff, e the error bound; LAPACK's and ours) can lie from the true
// one: about twice the tolerance over the slope, plus a few ulp of lambda.
double root_tolerance(const SecularProblem& s, double r, const double* delta, double lambda) {
    double err = r, slope = 0.0;
    for (size_t i = 0; i < s.z.size(); ++i) {
        err += s.z[i] * s.z[i] / std::fabs(delta[i]);
        slope += s.z[i] * s.z[i] / (delta[i] * delta[i]);
    }
    return 16.0 * LA_ULP * err / slope + 4.0 * LA_ULP * std::fabs(lambda);
}

}  // namespace

TEST(SecularRoot, MatchesDlaed4) {
    std::mt19937_64 rng(23);
    for (int k : {3, 4, 5, 10, 40, 200})
        for (double spread : {1.0, 1e-3})
            for (int trial = 0; trial < 10; ++trial) {
                SecularProblem s = random_problem(k, rng, spread);
                const double r = 1.0 / s.rho;
                for (int j = 0; j < k; ++j) {
                    SCOPED_TRACE(testing::Message() << "k=" << k << " j=" << j << " trial " << trial);
                    std::vector<double> delta(k + 1, -777.0), ref(k);
                    double lambda = -99.0, ref_lambda = 0.0;
                    const int res = with_traps(
                        [&] { return dla_secular_root(k, j, s.p.data(), s.z.data(), s.rho, r, delta.data(), &lambda); });
                    const int i1 = j + 1;
                    int info = 0;
                    dlaed4_(&k, &i1, s.p.data(), s.z.data(), ref.data(), &s.rho, &ref_lambda, &info);
                    ASSERT_EQ(info, 0);
                    ASSERT_EQ(res, LA_OK);
                    EXPECT_EQ(delta[k], -777.0);
                    EXPECT_NEAR(lambda, ref_lambda, root_tolerance(s, r, ref.data(), ref_lambda));
                    // Interlacing.
                    EXPECT_GT(lambda, s.p[j]);
                    if (j + 1 < k) {
                        EXPECT_LT(lambda, s.p[j + 1]);
                    } else {
                        EXPECT_LE(lambda, s.p[k - 1] + s.rho);
                    }
                    // The differences are accurate relative to themselves.
                    for (int i = 0; i < k; ++i) EXPECT_NEAR(delta[i], ref[i], 1e-9 * std::fabs(ref[i])) << i;
                    // The origin's difference is exactly -tau: lambda = p(o) - delta(o).
                    bool exact = lambda == s.p[j] - delta[j] || (j + 1 < k && lambda == s.p[j + 1] - delta[j + 1]);
                    EXPECT_TRUE(exact);
                }
            }
}

namespace {

// Problems captured from merges: 'k j rho', then k lines 'pole z' (hex floats).
struct CapturedProblem {
    std::string title;
    int j;
    SecularProblem s;
};

std::vector<CapturedProblem> captured_problems() {
    std::vector<CapturedProblem> problems;
    for (const FixtureBlock& b : read_fixture_blocks("dense_secular_roots.txt"))
        problems.push_back(CapturedProblem{b.title, std::stoi(b.header.at(1)),
                                           SecularProblem{b.a, b.b, std::stod(b.header.at(2))}});
    return problems;
}

}  // namespace

// Every root of the captured problems converges where dlaed4 does, to its
// root. The root that once failed is the one named in each problem: on the
// k = 18 problem the root lies between two adjacent doubles, where |w| stays
// above half the unit roundoff times the error bound at both (a stopping
// factor of half the unit roundoff alternates between them for all 30
// steps); on the k = 45 problem the quadratic of the last root's first step
// has c = 0, where a jump to the upper end of the interval halves back from
// there and runs out of steps (a Newton step converges).
TEST(SecularRoot, CapturedProblemsConvergeWhereDlaed4Does) {
    const std::vector<CapturedProblem> problems = captured_problems();
    ASSERT_EQ(problems.size(), 2u);
    for (const CapturedProblem& c : problems) {
        const int k = static_cast<int>(c.s.p.size());
        const double r = 1.0 / c.s.rho;
        for (int j = 0; j < k; ++j) {
            SCOPED_TRACE(testing::Message() << c.title << ", root " << j << (j == c.j ? " (the captured one)" : ""));
            std::vector<double> delta(k), ref(k);
            double lambda = -99.0, ref_lambda = 0.0, rho = c.s.rho;
            const int res = with_traps(
                [&] { return dla_secular_root(k, j, c.s.p.data(), c.s.z.data(), c.s.rho, r, delta.data(), &lambda); });
            int kk = k, i1 = j + 1, info = 0;
            dlaed4_(&kk, &i1, c.s.p.data(), c.s.z.data(), ref.data(), &rho, &ref_lambda, &info);
            ASSERT_EQ(info, 0);
            ASSERT_EQ(res, LA_OK);
            // The differences carry the root's error: poles lie within 1e-16
            // of some roots here.
            const double tol = root_tolerance(c.s, r, ref.data(), ref_lambda);
            EXPECT_NEAR(lambda, ref_lambda, tol);
            for (int i = 0; i < k; ++i) EXPECT_NEAR(delta[i], ref[i], tol) << i;
        }
    }
}

// Last root whose guess starts at the upper end rho (g <= 0 and c <= h): a
// heavy last weight pushes the root towards p(k-1) + rho.
TEST(SecularRoot, LastRootFromTheUpperEnd) {
    const std::vector<double> p = {0.0, 1.0, 2.0};
    const double zraw[3] = {1e-3, 1e-3, 1.0};
    double nrm = std::sqrt(zraw[0] * zraw[0] + zraw[1] * zraw[1] + zraw[2] * zraw[2]);
    std::vector<double> z = {zraw[0] / nrm, zraw[1] / nrm, zraw[2] / nrm};
    for (double rho : {1e-3, 1.0, 1e3}) {
        std::vector<double> delta(3), ref(3);
        double lambda = 0, ref_lambda = 0;
        ASSERT_EQ(with_traps([&] { return dla_secular_root(3, 2, p.data(), z.data(), rho, 1.0 / rho, delta.data(), &lambda); }),
                  LA_OK);
        int k = 3, i = 3, info = 0;
        dlaed4_(&k, &i, p.data(), z.data(), ref.data(), &rho, &ref_lambda, &info);
        EXPECT_NEAR(lambda, ref_lambda, 8 * LA_ULP * (ref_lambda + rho)) << rho;
        EXPECT_TRUE(SameBits(lambda, p[2] - delta[2]));
    }
}

namespace {

// A merge as divide and conquer would hand it over: the halves' eigenvectors
// random orthogonal (upper m1 x m1, lower m2 x m2), every column undeflated
// (types 0 and 2), poles ascending in q2's column order.
struct MergeInput {
    int n, n1;
    std::vector<double> poles, z, q2;
    double rho;
};

MergeInput merge_input(int n1, int n2, unsigned seed) {
    std::mt19937_64 rng(seed);
    MergeInput in{n1 + n2, n1, {}, {}, {}, 0.7};
    SecularProblem s = random_problem(n1 + n2, rng, 1.0);
    in.poles = s.p;
    in.z = s.z;
    auto orthogonal = [&](int m) {
        blocktest::Mat a = blocktest::random_mat(m, m, seed + m);
        // Gram-Schmidt twice.
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < m; ++j) {
                for (int k = 0; k < j; ++k) {
                    double t = 0.0;
                    for (int i = 0; i < m; ++i) t += a(i, k) * a(i, j);
                    for (int i = 0; i < m; ++i) a(i, j) -= t * a(i, k);
                }
                double t = 0.0;
                for (int i = 0; i < m; ++i) t += a(i, j) * a(i, j);
                for (int i = 0; i < m; ++i) a(i, j) /= std::sqrt(t);
            }
        return a.a;
    };
    std::vector<double> u = orthogonal(n1), l = orthogonal(n2);
    in.q2 = u;
    in.q2.insert(in.q2.end(), l.begin(), l.end());
    return in;
}

}  // namespace

TEST(TridiagDcMerge, MatchesDlaed3) {
    for (auto [n1, n2] : {std::pair{1, 1}, {1, 2}, {2, 2}, {3, 4}, {12, 13}, {40, 45}}) {
        SCOPED_TRACE(testing::Message() << "n1=" << n1 << " n2=" << n2);
        MergeInput in = merge_input(n1, n2, 100 * n1 + n2);
        int n = in.n, k = n, ldq = n + 1;
        std::vector<int> perm(k), ctot = {n1, 0, n2, 0};
        for (int i = 0; i < k; ++i) perm[i] = i;
        std::vector<double> d(n, -5.0), q(static_cast<size_t>(ldq) * n, -777.0), z = in.z;
        std::vector<double> work(static_cast<size_t>(std::max(n1, n2)) * k + k);
        const int res = with_traps([&] {
            return dla_tridiag_dc_merge(k, n, n1, d.data(), q.data(), ldq, in.rho, in.poles.data(), in.q2.data(),
                                        perm.data(), ctot.data(), z.data(), work.data());
        });
        ASSERT_EQ(res, LA_OK);
        std::vector<double> rd(n), rq(static_cast<size_t>(ldq) * n), rz = in.z, dl = in.poles;
        std::vector<double> rs(static_cast<size_t>(std::max(n1, n2) + 1) * k);
        std::vector<int> indx(k);
        for (int i = 0; i < k; ++i) indx[i] = perm[i] + 1;
        int info = 0;
        double rho = in.rho;
        dlaed3_(&k, &n, &n1, rd.data(), rq.data(), &ldq, &rho, dl.data(), in.q2.data(), indx.data(), ctot.data(),
                rz.data(), rs.data(), &info);
        ASSERT_EQ(info, 0);
        for (int j = 0; j < k; ++j) {
            EXPECT_NEAR(d[j], rd[j], 8 * LA_ULP * (std::fabs(rd[j]) + 1.0)) << j;
            if (j > 0) {
                EXPECT_GT(d[j], d[j - 1]);
            }
            double dot = 0.0, nn = 0.0;
            for (int i = 0; i < n; ++i) {
                dot += q[static_cast<size_t>(j) * ldq + i] * rq[static_cast<size_t>(j) * ldq + i];
                nn += q[static_cast<size_t>(j) * ldq + i] * q[static_cast<size_t>(j) * ldq + i];
            }
            EXPECT_NEAR(std::fabs(dot), 1.0, 1e-10) << j;
            EXPECT_NEAR(nn, 1.0, 1e-13) << j;
            EXPECT_EQ(q[static_cast<size_t>(j) * ldq + n], -777.0) << "spare row";
        }
        // k >= 3: the recomputed weights keep the signs of the given ones.
        if (k >= 3) {
            for (int i = 0; i < k; ++i) EXPECT_EQ(std::signbit(z[i]), std::signbit(in.z[i])) << i;
        }
    }
}

// An empty lower block (n23 = 0) zeroes the lower rows; an empty upper block
// (n12 = 0) the upper rows. Columns after k stay as they were.
TEST(TridiagDcMerge, EmptyBlocksAndUntouchedColumns) {
    for (bool upper : {true, false}) {
        const int n1 = 3, n2 = 3, n = 6, k = 3, ldq = 6;
        MergeInput in = merge_input(3, 3, 7);
        // Only the half named keeps its columns: types 0 (upper) or 2 (lower).
        std::vector<int> ctot = upper ? std::vector<int>{3, 0, 0, 3} : std::vector<int>{0, 0, 3, 3};
        std::vector<double> q2 = upper ? std::vector<double>(in.q2.begin(), in.q2.begin() + 9)
                                       : std::vector<double>(in.q2.begin() + 9, in.q2.end());
        std::vector<double> poles(in.poles.begin(), in.poles.begin() + 3), z = {0.6, -0.48, 0.64};
        std::vector<int> perm = {0, 1, 2};
        std::vector<double> d(n, -5.0), q(static_cast<size_t>(ldq) * n, -777.0), work(64);
        const double* q2p = q2.data();
        ASSERT_EQ(dla_tridiag_dc_merge(k, n, n1, d.data(), q.data(), ldq, 0.5, poles.data(), q2p, perm.data(),
                                       ctot.data(), z.data(), work.data()),
                  LA_OK);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < n; ++i) {
                const bool zero_row = upper ? i >= n1 : i < n1;
                if (zero_row) {
                    EXPECT_EQ(q[j * ldq + i], 0.0) << j << " " << i;
                }
            }
        for (int j = k; j < n; ++j)
            for (int i = 0; i < n; ++i) EXPECT_EQ(q[j * ldq + i], -777.0);
        for (int j = k; j < n; ++j) EXPECT_EQ(d[j], -5.0);
        (void)n2;
    }
}
