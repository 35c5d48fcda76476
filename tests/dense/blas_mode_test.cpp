// The dense routines run their level-2 and level-3 BLAS calls with every
// floating-point exception masked and raise nothing afterwards: some kernels
// flag an overflow that none of their results carries, which in the trapping
// mode would stop the process where the reference algorithm, run with traps
// off, proceeds. A real overflow leaves its infinity in the result and its
// flag, and the caller's mode comes back. The merge of divide and conquer
// shows it: packed eigenvectors so large that their product with the secular
// eigenvectors overflows inside DGEMM, and nowhere else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/fp_trap_scope.h"
#include "dense/tridiag_dc_merge.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"

namespace {

// Poles 0 and 1, weights 1/sqrt(2), rho 1: the secular eigenvector of the
// larger root is about (0.383, 0.924), so the first row of its column is
// 1.5e308 (0.383 + 0.924), beyond the largest double.
struct OverflowingMerge {
    std::vector<double> d = std::vector<double>(2, 0.0), q = std::vector<double>(4, 0.0), work = std::vector<double>(8);
    std::vector<double> poles = {0.0, 1.0}, z = {0.7071067811865476, 0.7071067811865476};
    std::vector<double> q2 = std::vector<double>(4, 1.5e308);
    std::vector<int> perm = {0, 1}, types = {2, 0, 0, 0};

    int run() {
        return dla_tridiag_dc_merge(2, 2, 2, d.data(), q.data(), 2, 1.0, poles.data(), q2.data(), perm.data(),
                                    types.data(), z.data(), work.data());
    }
};

// Runs the merge with the given MXCSR and returns the register after it.
uint32_t run_in_mode(OverflowingMerge& m, uint32_t mode, int* rc) {
    const uint32_t saved = qx_mxcsr_read();
    qx_mxcsr_write(mode);
    *rc = m.run();
    const uint32_t after = qx_mxcsr_read();
    qx_mxcsr_write(saved);
    return after;
}

}  // namespace

TEST(DenseBlasMode, QuietCallerKeepsTheInfinityTheFlagAndItsMode) {
    OverflowingMerge m;
    int rc = -1;
    const uint32_t after = run_in_mode(m, QX_MXCSR_QUIET, &rc);
    EXPECT_EQ(rc, LA_OK);
    EXPECT_TRUE(std::isinf(m.q[2])) << m.q[2];
    EXPECT_TRUE(after & QX_MXCSR_FLAG_OVERFLOW);
    EXPECT_EQ(after & ~QX_MXCSR_FLAGS, QX_MXCSR_QUIET);
}

// In a child process, so that a trap fails this test alone.
TEST(DenseBlasMode, TrappingCallerIsNotStoppedInsideTheBlasCall) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OverflowingMerge m;
            int rc = -1;
            const uint32_t after = run_in_mode(m, QX_MXCSR_TRAPPING, &rc);
            const bool as_expected = rc == LA_OK && std::isinf(m.q[2]) && (after & QX_MXCSR_FLAG_OVERFLOW) != 0 &&
                                     (after & ~QX_MXCSR_FLAGS) == QX_MXCSR_TRAPPING;
            std::exit(as_expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
