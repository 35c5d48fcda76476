// Inverse iteration against reference LAPACK's dstein, on eigenvalues from
// dstebz: residual and orthogonality ratios within 50, unit columns with a
// positive largest entry, and dstein's vectors up to sign where the
// eigenvalues are well separated.
#include "dense/tridiag_inverse_iteration.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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

// The call in the trapping mode, with one spare entry after the scratch
// arrays and a spare row in z; *spares_kept tells whether all stayed as they
// were. z comes back packed to leading dimension n.
Vectors call_ours(const TridiagonalMatrix& t, const Eigen& ev, bool* spares_kept) {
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
    *spares_kept = work[5 * b] == -777.0 && iwork[b] == -7;
    std::vector<double> z(static_cast<size_t>(n) * ev.m);
    for (int j = 0; j < ev.m; ++j) {
        *spares_kept = *spares_kept && v.z[static_cast<size_t>(j) * ldz + n] == -777.0;
        for (int i = 0; i < n; ++i) z[static_cast<size_t>(j) * n + i] = v.z[static_cast<size_t>(j) * ldz + i];
    }
    v.z = z;
    return v;
}

Vectors ours(const TridiagonalMatrix& t, const Eigen& ev) {
    bool spares_kept = false;
    Vectors v = call_ours(t, ev, &spares_kept);
    EXPECT_TRUE(spares_kept) << "written past the scratch or into z's spare row";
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

// An eigenvalue apart from the others of its block by more than 1e-3 times
// the block's largest entry has a unique vector on the block's rows: ours
// must be dstein's up to sign (both make the largest entry positive, but
// ties, as in Clement's vectors, may fall either way).
void expect_dstein_vectors_where_apart(const TridiagonalMatrix& t, const Eigen& ev, const std::vector<double>& z_ours,
                                       const std::vector<double>& z_dstein) {
    const int n = static_cast<int>(t.d.size());
    for (int j = 0; j < ev.m; ++j) {
        const int k = ev.iblock[j];
        const int lo = k == 0 ? 0 : ev.isplit[k - 1], hi = ev.isplit[k];
        double top = 0.0, gap = INFINITY;
        for (int i = lo; i < hi; ++i) top = std::max(top, std::fabs(t.d[i]));
        for (int i = lo; i + 1 < hi; ++i) top = std::max(top, std::fabs(t.e[i]));
        for (int i = 0; i < ev.m; ++i)
            if (i != j && ev.iblock[i] == k) gap = std::min(gap, std::fabs(ev.w[i] - ev.w[j]));
        if (!(gap > 1e-3 * top)) continue;
        const double* a = z_ours.data() + static_cast<size_t>(j) * n;
        const double* b = z_dstein.data() + static_cast<size_t>(j) * n;
        double dot = 0.0;
        for (int i = 0; i < n; ++i) dot += a[i] * b[i];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << "column " << j;
    }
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
            expect_dstein_vectors_where_apart(t, ev, o.z, r.z);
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

namespace {

// One unreduced block of a test case: entries of order 1, multiplied by
// 2^exponent in the call.
struct ScaledBlock {
    std::vector<double> d, e;
    int exponent;
};

ScaledBlock at(ScaledBlock b, int exponent) {
    b.exponent = exponent;
    return b;
}

struct Assembled {
    TridiagonalMatrix t;
    Eigen ev;
};

// The blocks side by side (zero couplings between them), each one block of
// the call whatever dstebz would split, with its eigenvalues from dstebz on
// its entries of order 1, ascending, times 2^exponent (integer eigenvalues
// stay exact even among the subnormals).
Assembled assemble(const std::vector<ScaledBlock>& blocks) {
    Assembled a;
    a.ev.info = 0;
    a.ev.m = 0;
    a.ev.nsplit = static_cast<int>(blocks.size());
    for (size_t k = 0; k < blocks.size(); ++k) {
        const ScaledBlock& b = blocks[k];
        if (k > 0) a.t.e.push_back(0.0);
        for (double x : b.d) a.t.d.push_back(std::ldexp(x, b.exponent));
        for (double x : b.e) a.t.e.push_back(std::ldexp(x, b.exponent));
        Eigen own = dstebz_all(TridiagonalMatrix{b.d, b.e});
        std::vector<double> w(own.w.begin(), own.w.begin() + own.m);
        std::sort(w.begin(), w.end());
        for (double x : w) {
            a.ev.w.push_back(std::ldexp(x, b.exponent));
            a.ev.iblock.push_back(static_cast<int>(k));
        }
        a.ev.m += own.m;
        a.ev.isplit.push_back(static_cast<int>(a.t.d.size()));
    }
    return a;
}

// ours() in a child process, so that a trap fails the case and not the test
// program. False (with the reason) when the child did not finish cleanly.
bool ours_in_child(const Assembled& a, Vectors* v, std::string* why) {
    const int n = static_cast<int>(a.t.d.size()), m = a.ev.m;
    const size_t zbytes = sizeof(double) * n * m, bytes = zbytes + sizeof(int) * (m + 1);
    void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        *why = "no shared memory";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        munmap(shared, bytes);
        *why = "no child process";
        return false;
    }
    if (pid == 0) {
        bool spares_kept = false;
        Vectors o = call_ours(a.t, a.ev, &spares_kept);
        std::memcpy(shared, o.z.data(), zbytes);
        int* ints = reinterpret_cast<int*>(static_cast<char*>(shared) + zbytes);
        ints[0] = o.info;
        std::memcpy(ints + 1, o.ifail.data(), sizeof(int) * m);
        _exit(spares_kept ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status)) {
        *why = std::string("the call ended by signal ") + strsignal(WTERMSIG(status));
    } else if (!ok) {
        *why = "written past the scratch or into z's spare row";
    } else {
        v->z.assign(static_cast<const double*>(shared), static_cast<const double*>(shared) + n * m);
        const int* ints = reinterpret_cast<const int*>(static_cast<const char*>(shared) + zbytes);
        v->info = ints[0];
        v->ifail.assign(ints + 1, ints + 1 + m);
    }
    munmap(shared, bytes);
    return ok;
}

// Residual and orthogonality ratios of block k's columns on its own rows
// (each block measured at its own scale), and zeros outside them.
::testing::AssertionResult BlockAccurate(const Assembled& a, const std::vector<double>& z, int k) {
    const int n = static_cast<int>(a.t.d.size());
    const int lo = k == 0 ? 0 : a.ev.isplit[k - 1], hi = a.ev.isplit[k], b = hi - lo;
    int j0 = 0, count = 0;
    while (a.ev.iblock[j0] != k) ++j0;
    while (j0 + count < a.ev.m && a.ev.iblock[j0 + count] == k) ++count;
    for (int j = j0; j < j0 + count; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = z[static_cast<size_t>(j) * n + i];
            if (!std::isfinite(x)) return ::testing::AssertionFailure() << "z(" << i << ", " << j << ") = " << x;
            if ((i < lo || i >= hi) && !(x == 0.0))
                return ::testing::AssertionFailure() << "z(" << i << ", " << j << ") = " << x << " outside the block";
        }
    TridiagonalMatrix sub{{a.t.d.begin() + lo, a.t.d.begin() + hi}, {a.t.e.begin() + lo, a.t.e.begin() + hi - 1}};
    return EigenvectorsAccurate(tridiag_dense(sub), b, a.ev.w.data() + j0, z.data() + static_cast<size_t>(j0) * n + lo,
                                n, count);
}

// Our vectors of the single block of `a` (made of b) taken by a power of two
// to a size in [0.5, 1): the larger of its largest entry and half its
// largest eigenvalue.
Vectors ours_at_unit_size(const ScaledBlock& b, const Assembled& a) {
    double size = 0.0;
    for (double x : b.d) size = std::max(size, std::fabs(x));
    for (double x : b.e) size = std::max(size, std::fabs(x));
    for (double x : a.ev.w) size = std::max(size, 0.5 * std::fabs(std::ldexp(x, -b.exponent)));
    int exponent = 0;
    std::frexp(size, &exponent);
    Assembled unit = assemble({at(b, -exponent)});
    for (size_t j = 0; j < unit.ev.w.size(); ++j) unit.ev.w[j] = std::ldexp(a.ev.w[j], -exponent - b.exponent);
    return ours(unit.t, unit.ev);
}

}  // namespace

// Blocks at the ends of the double range, called directly (the eigen driver
// splits off every coupling below about 7e-147 and scales matrices to
// entries of at most 2^255). The start vector is scaled by
// b ||T|| max(LA_EPS, |u_last|) / |x_max|: at the foot of the range that
// underflowed, the iterate came back zero and the next scaling divided by
// its zero largest entry; from norms of about 2^540 up, b ||T|| |u_last|
// overflowed. In the library's mode both are traps; dstein, with traps
// masked, goes on into NaNs (and counts them as converged, since no NaN
// fails its test). Every case must run in the trapping mode without a trap
// and give accurate vectors, block by block; where dstein succeeds its
// vectors are matched too (up to sign, for eigenvalues well apart), and a
// single block outside the range gives bit for bit the vectors of the same
// block taken to a size in [0.5, 1). The integer blocks have integer
// eigenvalues, exact at any power of two; the others are scaled where their
// entries keep all their bits.
TEST(TridiagInverseIteration, BlocksAtTheEndsOfTheRangeRunInTrappingMode) {
    const ScaledBlock ints3{{2, 3, 2}, {1, 1}, -1074};        // eigenvalues 1, 2, 4
    const ScaledBlock ints4{{2, 5, 6, 3}, {1, 3, 2}, -1070};  // 1, 2, 4, 9
    const ScaledBlock signs{{0, 1, 0}, {-1, 1}, -1072};       // -1, 0, 2
    const ScaledBlock pair{{5, 5}, {2}, -1074};               // 3, 7
    const TridiagonalMatrix toeplitz = tridiag_family(MatrixFamily::toeplitz_121, 10, 1.0, 1);
    const ScaledBlock toeplitz_low{toeplitz.d, toeplitz.e, -1000};
    // Three numerically equal eigenvalues (the cluster of the test above), as
    // low as its couplings stay normal.
    const ScaledBlock cluster{{0x1.ffffffffffffdp-1, 0x1.ffffffffffffep-1, 0x1.ffffffffffffep-1},
                              {-0x1.1f825782acd0dp-52, 0x1.ec0be283b97a1p-52},
                              -970};
    const struct {
        const char* name;
        std::vector<ScaledBlock> blocks;
        bool outside;  // a single block outside the range of the start's scaling
    } cases[] = {
        {"integers at 2^-1074", {ints3}, true},
        {"integers at 2^-1070", {ints4}, true},
        {"signs and a zero eigenvalue at 2^-1072", {signs}, true},
        {"order two at 2^-1074", {pair}, true},
        {"Toeplitz at 2^-1000", {toeplitz_low}, true},
        {"cluster at 2^-971", {cluster}, true},
        {"subnormal couplings at norm 1", {ScaledBlock{{1.0, 0.5, 0x1p-1060}, {0x1p-1070, 0x1p-1074}, 0}}, false},
        {"integers at 2^400", {at(ints4, 400)}, false},
        {"integers at 2^600", {at(ints4, 600)}, true},
        {"Toeplitz at 2^1000", {at(toeplitz_low, 1000)}, true},
        {"integers at 2^1015", {at(ints4, 1015)}, true},
        {"mixed", {at(toeplitz_low, 0), ints4, toeplitz_low, ints3, at(ints4, 1000), pair, at(ints4, -1000)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Assembled a = assemble(c.blocks);
        const int n = static_cast<int>(a.t.d.size());
        Vectors o;
        std::string why;
        ASSERT_TRUE(ours_in_child(a, &o, &why)) << why;
        EXPECT_EQ(o.info, 0);
        for (int k = 0; k < a.ev.nsplit; ++k) EXPECT_TRUE(BlockAccurate(a, o.z, k)) << "block " << k;
        for (int j = 0; j < a.ev.m; ++j) expect_unit_positive(o.z, n, j);
        const Vectors r = dstein(a.t, a.ev);
        bool dstein_accurate = r.info == 0;
        for (int k = 0; k < a.ev.nsplit && dstein_accurate; ++k) dstein_accurate = BlockAccurate(a, r.z, k);
        if (dstein_accurate) expect_dstein_vectors_where_apart(a.t, a.ev, o.z, r.z);
        // Such a block is iterated at a size in [0.5, 1).
        if (!c.outside) continue;
        const Vectors u = ours_at_unit_size(c.blocks[0], a);
        EXPECT_EQ(o.info, u.info);
        for (size_t i = 0; i < o.z.size(); ++i) ASSERT_TRUE(SameBits(o.z[i], u.z[i])) << "entry " << i;
    }
}

// A block at the foot of the range asked for one of its eigenvalues and for
// 1.0, far outside its spectrum: the far shift decides the block's scale
// (it stays where it is), so at its own eigenvalue the start vector still
// underflows to zero. The vanished iterate fails at once (scaling it again
// would divide by its zero largest entry); the far shift never grows the
// iterate to the stopping test. Both are reported, and nothing traps.
TEST(TridiagInverseIteration, VanishedIterateIsReportedWithoutTrap) {
    Assembled a = assemble({ScaledBlock{{2, 3, 2}, {1, 1}, -1074}});
    a.ev.m = 2;
    a.ev.w = {0x1p-1074, 1.0};
    a.ev.iblock = {0, 0};
    Vectors o;
    std::string why;
    ASSERT_TRUE(ours_in_child(a, &o, &why)) << why;
    EXPECT_EQ(o.info, 2);
    EXPECT_EQ(o.ifail[0], 0);
    EXPECT_EQ(o.ifail[1], 1);
    for (double x : o.z) EXPECT_TRUE(std::isfinite(x)) << x;
}
