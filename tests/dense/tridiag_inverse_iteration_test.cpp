// Inverse iteration against reference LAPACK's dstein, on eigenvalues from
// dstebz: residual and orthogonality ratios within 50, unit columns with a
// positive largest entry, and dstein's vectors up to sign where the
// eigenvalues are well separated.
#include "dense/tridiag_inverse_iteration.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack_calls.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

using Eigen = TridiagSelection;

Eigen dstebz_all(const TridiagonalMatrix& t) {
    const int n = static_cast<int>(t.d.size());
    Eigen ev = dstebz_reference('A', 'B', t, 0.0, 0.0, 1, n);
    EXPECT_EQ(ev.info, 0);
    return ev;
}

struct Vectors {
    int info = -1;
    std::vector<double> z;
    std::vector<int> ifail;
};

int largest_block(const Eigen& ev) {
    int prev = 0, big = 1;
    for (size_t k = 0; k < ev.isplit.size() && ev.isplit[k] > prev; ++k) {
        big = std::max(big, ev.isplit[k] - prev);
        prev = ev.isplit[k];
    }
    return big;
}

Vectors ours(const TridiagonalMatrix& t, const Eigen& ev) {
    const int n = static_cast<int>(t.d.size()), ldz = n + 1;
    const int b = largest_block(ev);
    Vectors v;
    v.z.assign(static_cast<size_t>(ldz) * ev.m, -777.0);
    v.ifail.assign(ev.m + 1, -7);
    std::vector<double> work(5 * static_cast<size_t>(b) + 1, -777.0);
    std::vector<int> iwork(b + 1, -7);
    with_traps([&] {
        dla_tridiag_inverse_iteration(n, t.d.data(), t.e.data(), ev.m, ev.w.data(), ev.iblock.data(), ev.isplit.data(),
                                      v.z.data(), ldz, work.data(), iwork.data(), v.ifail.data(), &v.info);
    });
    EXPECT_EQ(work[5 * b], -777.0);
    EXPECT_EQ(iwork[b], -7);
    // Pack to leading dimension n, checking the spare row is untouched.
    std::vector<double> z(static_cast<size_t>(n) * ev.m);
    for (int j = 0; j < ev.m; ++j) {
        EXPECT_EQ(v.z[static_cast<size_t>(j) * ldz + n], -777.0);
        for (int i = 0; i < n; ++i) z[static_cast<size_t>(j) * n + i] = v.z[static_cast<size_t>(j) * ldz + i];
    }
    v.z = z;
    return v;
}

Vectors dstein(const TridiagonalMatrix& t, const Eigen& ev) {
    int n = static_cast<int>(t.d.size()), m = ev.m;
    Vectors v;
    v.z.assign(static_cast<size_t>(n) * m, 0.0);
    v.ifail.assign(m, 0);
    std::vector<int> iblock = ev.iblock;
    for (int& b : iblock) ++b;
    std::vector<double> work(5 * n);
    std::vector<int> iwork(n);
    dstein_(&n, t.d.data(), t.e.data(), &m, ev.w.data(), iblock.data(), ev.isplit.data(), v.z.data(), &n, work.data(),
            iwork.data(), v.ifail.data(), &v.info);
    return v;
}

// Unit length, and the entry of largest magnitude positive (up to ties: the
// routine picks the first largest before its last scaling, which may move a
// near-tie by an ulp).
void expect_unit_positive(const std::vector<double>& z, int n, int j) {
    const double* c = z.data() + static_cast<size_t>(j) * n;
    double s = 0.0, big = 0.0, top = -INFINITY;
    for (int i = 0; i < n; ++i) {
        s += c[i] * c[i];
        big = std::max(big, std::fabs(c[i]));
        top = std::max(top, c[i]);
    }
    EXPECT_NEAR(s, 1.0, 1e-14) << "column " << j;
    EXPECT_GE(top, big * (1.0 - 1e-12)) << "column " << j;
}

}  // namespace

TEST(TridiagInverseIteration, MatchesDstein) {
    for (MatrixFamily f : kAllFamilies)
        for (int n : {1, 2, 3, 10, 40, 100}) {
            SCOPED_TRACE(testing::Message() << family_name(f) << " n=" << n);
            TridiagonalMatrix t = tridiag_family(f, n, 1.0, 13);
            if (n > 5 && !is_tridiagonal_family(f)) t.e[n / 2] = 0.0;  // two blocks at least
            Eigen ev = dstebz_all(t);
            Vectors o = ours(t, ev);
            Vectors r = dstein(t, ev);
            EXPECT_EQ(o.info, 0);
            EXPECT_EQ(r.info, 0);
            if (o.info != 0) continue;
            EXPECT_TRUE(EigenvectorsAccurate(tridiag_dense(t), n, ev.w.data(), o.z.data(), n, ev.m));
            for (int j = 0; j < ev.m; ++j) expect_unit_positive(o.z, n, j);
            // Well-separated eigenvalues of the same block have unique vectors.
            const double tn = tridiag_max_abs(t);
            for (int j = 0; j < ev.m; ++j) {
                double gap = INFINITY;
                for (int i = 0; i < ev.m; ++i)
                    if (i != j) gap = std::min(gap, std::fabs(ev.w[i] - ev.w[j]));
                if (!(gap > 1e-3 * tn)) continue;
                double dot = 0.0;
                for (int i = 0; i < n; ++i) dot += o.z[static_cast<size_t>(j) * n + i] * r.z[static_cast<size_t>(j) * n + i];
                // Up to sign: both make the largest entry positive, but ties
                // (Clement's vectors) may fall either way.
                EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << "column " << j;
            }
        }
}

TEST(TridiagInverseIteration, BlocksOfOneRowAndDisjointSupports) {
    TridiagonalMatrix t{{1.0, 4.0, 2.0, 2.5, -3.0}, {0.0, 0.5, 0.0, 0.0}};
    Eigen ev = dstebz_all(t);
    ASSERT_EQ(ev.m, 5);
    Vectors o = ours(t, ev);
    ASSERT_EQ(o.info, 0);
    for (int j = 0; j < 5; ++j) {
        const int b = ev.iblock[j];
        const int lo = b == 0 ? 0 : ev.isplit[b - 1], hi = ev.isplit[b];
        for (int i = 0; i < 5; ++i)
            if (i < lo || i >= hi) {
                EXPECT_TRUE(SameBits(o.z[static_cast<size_t>(j) * 5 + i], 0.0)) << j << " " << i;
            }
        if (hi - lo == 1) {
            EXPECT_EQ(o.z[static_cast<size_t>(j) * 5 + lo], 1.0);
        }
    }
    // n = 1.
    TridiagonalMatrix one{{5.0}, {}};
    Eigen e1 = dstebz_all(one);
    Vectors v1 = ours(one, e1);
    EXPECT_EQ(v1.info, 0);
    EXPECT_EQ(v1.z[0], 1.0);
}

// Equal eigenvalues in one block: the second is shifted up by 10 |eps x| and
// reorthogonalised against the first.
TEST(TridiagInverseIteration, EqualEigenvaluesGiveOrthogonalVectors) {
    TridiagonalMatrix t = tridiag_family(MatrixFamily::glued_wilkinson_1e14, 42, 1.0, 1);
    Eigen ev = dstebz_all(t);
    ASSERT_EQ(ev.m, 42);
    ASSERT_EQ(ev.isplit[0], 42);  // one block
    Vectors o = ours(t, ev);
    ASSERT_EQ(o.info, 0);
    EXPECT_TRUE(EigenvectorsAccurate(tridiag_dense(t), 42, ev.w.data(), o.z.data(), 42, 42));
    // Same input, same output: the seed restarts at every call.
    Vectors again = ours(t, ev);
    for (size_t i = 0; i < o.z.size(); ++i) ASSERT_TRUE(SameBits(o.z[i], again.z[i]));
}

// A simple eigenvalue asked for twice: the second vector is reorthogonalised
// against the first, what is left never passes the stopping test, and the
// vector is reported and stored as the fifth solve left it, not normalised.
TEST(TridiagInverseIteration, UnconvergedVectorIsReportedAndNotNormalised) {
    TridiagonalMatrix t = tridiag_family(MatrixFamily::toeplitz_121, 10, 1.0, 1);
    Eigen good = dstebz_all(t);
    Eigen ev;
    ev.m = 2;
    ev.w = {good.w[3], good.w[3]};
    ev.iblock = {0, 0};
    ev.isplit = {10};
    Vectors o = ours(t, ev);
    Vectors r = dstein(t, ev);
    EXPECT_EQ(o.info, 1);
    EXPECT_EQ(o.ifail[0], 1);
    EXPECT_EQ(o.ifail[1], -7);  // not cleared beyond info
    EXPECT_EQ(r.info, 1);
    EXPECT_EQ(r.ifail[0], 2);
    double s = 0.0;
    for (int i = 0; i < 10; ++i) s += o.z[10 + i] * o.z[10 + i];
    EXPECT_GT(std::fabs(s - 1.0), 1e-3);
    expect_unit_positive(o.z, 10, 0);
}

// All of U zero (T - x I = 0 on a block the caller declared unreduced):
// without a floor on the solve's tolerance a zero pivot would be perturbed by
// zero for ever. Run in a child process with a time limit. A zero block
// (norm 0) must give finite orthonormal vectors too.
TEST(TridiagInverseIteration, ZeroFactorFinishes) {
    for (double diag : {2.0, 0.0}) {
        SCOPED_TRACE(diag);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const double d[3] = {diag, diag, diag}, e[2] = {0, 0}, w[3] = {diag, diag, diag};
            const int iblock[3] = {0, 0, 0}, isplit[1] = {3};
            double z[9], work[15];
            int iwork[3], ifail[3], info = -1;
            {
                FpTrapScope traps;
                dla_tridiag_inverse_iteration(3, d, e, 3, w, iblock, isplit, z, 3, work, iwork, ifail, &info);
            }
            if (info != 0) _exit(2);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double s = 0.0;
                    for (int r = 0; r < 3; ++r) s += z[3 * i + r] * z[3 * j + r];
                    if (!(std::fabs(s - (i == j ? 1.0 : 0.0)) < 1e-12)) _exit(3);
                }
            _exit(0);
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "inverse iteration did not finish";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A block of three numerically equal eigenvalues, as the reduction of a
// matrix with a repeated eigenvalue, scaled to the eigen driver's floor
// LA_EPS, left it (d within 3 units of 2^-53, couplings of 1.1 and 1.9 units
// of 2^-105), and the same block multiplied by powers of two. The later
// shifts lie 10 and 20 |eps x| above the first, so the solves grow the
// iterate by about 1/(eps x), while the start is scaled by
// 3 ||T|| max(LA_EPS, |u_last|). Near norm 1 the last pivot (some eps) is
// the larger and the iterate comes out of order 1; far below norm 1 the
// floor LA_EPS is, the third iterate stays under the stopping test however
// well it has converged, and the vector was reported as failed (dstein fails
// it the same way). It is tried again on the block taken to norm 1 by a
// power of two.
TEST(TridiagInverseIteration, TightClusterFarBelowNormOneConverges) {
    for (int exponent : {53, 0, -150, -350}) {
        SCOPED_TRACE(exponent);
        TridiagonalMatrix t{{0x1.ffffffffffffdp-54, 0x1.ffffffffffffep-54, 0x1.ffffffffffffep-54},
                            {-0x1.1f825782acd0dp-105, 0x1.ec0be283b97a1p-105}};
        for (double& x : t.d) x = std::ldexp(x, exponent);
        for (double& x : t.e) x = std::ldexp(x, exponent);
        Eigen ev = dstebz_all(t);
        ASSERT_EQ(ev.m, 3);
        ASSERT_EQ(ev.nsplit, 1);
        Vectors o = ours(t, ev);
        EXPECT_EQ(o.info, 0);
        EXPECT_TRUE(EigenvectorsAccurate(tridiag_dense(t), 3, ev.w.data(), o.z.data(), 3, 3));
        for (int j = 0; j < 3; ++j) expect_unit_positive(o.z, 3, j);
    }
}
