// The QR and LQ families run in the library's trapping floating-point mode on
// finite, well-posed inputs without raising anything (OpenBLAS kernels
// included).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/fp_trap_scope.h"
#include "dense/generate_q.h"
#include "dense/lq_apply_q.h"
#include "dense/lq_factor.h"
#include "dense/narrow_block_reflector.h"
#include "dense/qr_factor.h"
#include "dense/qr_unblocked.h"
#include "tests/dense/block_test_util.h"

using blocktest::Mat;

TEST(QrLqTrapping, MainPathsRaiseNothing) {
    if (qx_running_on_valgrind()) GTEST_SKIP() << "Valgrind does not model unmasked exceptions";
    const int m = 300, n = 200, nrhs = 3;
    const Mat a0 = blocktest::random_mat(m, n, 17);
    const Mat b0 = blocktest::random_mat(m, nrhs, 18);
    const Mat w0 = blocktest::random_mat(n, m, 19);  // wide, for LQ
    // One buffer is shared by every call in the trapping block. For m = 300 and n = 200 it holds
    // 96*96 + 96*500 = 57216 doubles.
    std::vector<double> work(96 * 96 + 96 * static_cast<size_t>(m + n));
    // The QR calls and the later LQ calls all overwrite this one tau, which has room for m = 300
    // factors.
    std::vector<double> tau(m);
    Mat a = a0, b = b0, q, wide = w0, rhs = blocktest::random_mat(m, nrhs, 20);
    // Both start at -1, so a call that never stored its status fails the checks against 0 below.
    int ls = -1, mn = -1;
    {
        FpTrapScope traps;
        dla_qr_factor(m, n, a.data(), m, tau.data(), work.data());
        // q is copied from the factored a before generate_q overwrites it in place.
        q = a;
        dla_qr_generate_q(m, n, n, q.data(), m, tau.data(), work.data());
        Mat ls_a = a0;
        // The solve writes into b, and the later factor_with_rhs call reuses that b. Only its
        // status and the absence of traps are checked.
        ls = dla_qr_least_squares(0, m, n, ls_a.data(), m, tau.data(), nrhs, b.data(), m, work.data());
        Mat u = a0;
        dla_qr_unblocked(m, n, u.data(), m, tau.data(), work.data());
        Mat c = b0;
        dla_narrow_block_reflector_apply(m, nrhs, 4, u.data(), m, tau.data(), 1, c.data(), m, work.data());
        Mat r = a0;
        dla_qr_factor_with_rhs(m, n, r.data(), m, nrhs, b.data(), tau.data(), work.data());
        // wide is n x m (200 x 300) with leading dimension n, so the matrix is wide for the LQ.
        dla_lq_factor(n, m, wide.data(), n, tau.data(), work.data());
        mn = dla_lq_min_norm_solve(n, m, wide.data(), n, tau.data(), nrhs, rhs.data(), m, work.data());
        Mat lq = wide;
        dla_lq_generate_q(n, m, n, lq.data(), n, tau.data(), work.data());
    }
    EXPECT_EQ(ls, 0);
    EXPECT_EQ(mn, 0);
    // q is the only numeric result tested, and it is checked after the trapping scope has closed.
    EXPECT_LE(blocktest::orthogonality_error(q), 1e-12);
}
