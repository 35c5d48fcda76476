// Explicit Q from QR and LQ factorisations against reference LAPACK dorgqr
// and dorglq, with Q'Q = I and QR = A (LQ = A).
#include "dense/generate_q.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/lq_factor.h"
#include "dense/qr_factor.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/qr_oracle.h"

using blocktest::Mat;
using blocktest::transpose;

namespace {

// Double machine epsilon, 2^-52. Tolerances below are 10 eps times the reflector length: m for QR,
// n for LQ.
constexpr double kEps = 2.220446049250314e-16;

// One shape: an m x n matrix, and the first k of its reflectors go into Q.
struct Case {
    int m, n, k;
};

}  // namespace

// k = 16 runs unblocked, 17 blocked with kk = 16; k = 1000 blocks of 32 from
// ki = 960 with reflectors 992..999 unblocked.
TEST(QrGenerateQ, MatchesDorgqr) {
    static const Case kCases[] = {{5, 3, 0}, {6, 6, 1}, {30, 20, 16}, {30, 20, 17}, {40, 40, 40},
                                  {120, 100, 60}, {1010, 1000, 1000}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n << " k=" << c.k);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 900 + c.k);
        Mat f = a0;
        // tau keeps at least one slot even for n = 0. work holds 96 n + 96*96 doubles, e.g.
        // 105,216 for n = 1000.
        std::vector<double> tau(std::max(1, c.n)), work(96 * static_cast<size_t>(c.n) + 96 * 96);
        dla_qr_factor(c.m, c.n, f.data(), c.m, tau.data(), work.data());
        // Both copies start from the same factored matrix, so only the generation of Q is
        // compared.
        Mat ours = f, ref = f;
        dla_qr_generate_q(c.m, c.n, c.k, ours.data(), c.m, tau.data(), work.data());
        qroracle::orgqr(c.k, ref, tau);
        // Entrywise over all n columns. For m = 1010 the bound is 10 * 1010 * eps, about 2.2e-12.
        EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), 10.0 * c.m * kEps);
        EXPECT_LE(blocktest::orthogonality_error(ours), 10.0 * c.m * kEps);
        // QR = A0 holds only when every reflector of the factorisation went into Q, that is k = n.
        if (c.k == c.n) {
            EXPECT_LE(blocktest::reconstruction_error(ours, f, a0), 10.0 * c.m * kEps);
        }
    });
}

// k = 100: nb = nx = 16, ki = 80, kk = 96; k = 401 and 1025 change the block.
TEST(LqGenerateQ, MatchesDorglq) {
    static const Case kCases[] = {{3, 5, 0}, {6, 6, 1}, {20, 30, 16}, {20, 30, 17}, {100, 120, 100},
                                  {100, 120, 50}, {401, 410, 401}, {1025, 1030, 1025}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " n=" << c.n << " k=" << c.k);
        const Mat a0 = blocktest::random_mat(c.m, c.n, 950 + c.k);
        Mat f = a0;
        // work is 96 max(m, 96) + 96*96 doubles, so at least 18,432 even for small m.
        std::vector<double> tau(std::max(1, c.m)), work(96 * static_cast<size_t>(std::max(c.m, 96)) + 96 * 96);
        dla_lq_factor(c.m, c.n, f.data(), c.m, tau.data(), work.data());
        Mat ours = f, ref = f;
        dla_lq_generate_q(c.m, c.n, c.k, ours.data(), c.m, tau.data(), work.data());
        qroracle::orglq(c.k, ref, tau);
        EXPECT_LE(blocktest::max_diff(ours, ref, c.m, c.n), 10.0 * c.n * kEps);
        // This Q is m x n with orthonormal rows, so its transpose is checked for orthonormal
        // columns. L Q = A is likewise checked as Q' L' = A'.
        EXPECT_LE(blocktest::orthogonality_error(transpose(ours)), 10.0 * c.n * kEps);
        if (c.k == c.m) {
            EXPECT_LE(blocktest::reconstruction_error(transpose(ours), transpose(f), transpose(a0)), 10.0 * c.n * kEps);
        }
    });
}

// With k = 0, null tau and work are passed, so the generators must not read them. The 9.0 fill
// must give way to exact unit columns (rows for LQ), with zeros of positive sign.
TEST(GenerateQ, NoReflectorsGiveIdentityColumnsAndEmptyWritesNothing) {
    Mat q(5, 3, 9.0), l(3, 5, 9.0);
    dla_qr_generate_q(5, 3, 0, q.data(), 5, nullptr, nullptr);
    dla_lq_generate_q(3, 5, 0, l.data(), 3, nullptr, nullptr);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_TRUE(SameBits(q(i, j), i == j ? 1.0 : 0.0));
            EXPECT_TRUE(SameBits(l(j, i), i == j ? 1.0 : 0.0));
        }
    // With n = 0 (QR) or m = 0 (LQ) there is nothing to write, so the 4.0 must survive.
    double a[1] = {4.0};
    dla_qr_generate_q(3, 0, 0, a, 3, nullptr, nullptr);
    dla_lq_generate_q(0, 3, 0, a, 1, nullptr, nullptr);
    EXPECT_EQ(a[0], 4.0);
}

// A reflector with tau = 0 is the identity: its column (row) becomes e_i.
TEST(GenerateQ, ZeroTauGivesUnitVector) {
    // The random fill shows that every entry of the first column (row) is overwritten. With k = 1,
    // a 16-double work suffices for these shapes.
    Mat q = blocktest::random_mat(6, 3, 1), l = blocktest::random_mat(3, 6, 2);
    const double tau[3] = {0.0, 0.0, 0.0};
    double work[16];
    dla_qr_generate_q(6, 3, 1, q.data(), 6, tau, work);
    dla_lq_generate_q(3, 6, 1, l.data(), 3, tau, work);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(SameBits(q(i, 0), i == 0 ? 1.0 : 0.0));
        EXPECT_TRUE(SameBits(l(0, i), i == 0 ? 1.0 : 0.0));
    }
}
