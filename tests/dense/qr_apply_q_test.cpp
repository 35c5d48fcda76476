// Applying Q of a QR factorisation against reference LAPACK's dormqr, on
// reflectors from reference dgeqrf: both sides, both transposes, the one-at-a-
// time path and blocks of 64 and 96.
#include "dense/qr_apply_q.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

constexpr double kSentinel = -777.0;

std::vector<double> random_values(size_t count, unsigned seed) {
    return blocktest::random_mat(static_cast<int>(count), 1, seed).a;
}

// k reflectors of order nq from dgeqrf, stored in an lda x k array.
struct Reflectors {
    int nq, k, lda;
    std::vector<double> a, tau;
};

Reflectors factor(int nq, int k, unsigned seed) {
    Reflectors r{nq, k, nq + 3, {}, std::vector<double>(k > 0 ? k : 1)};
    r.a = random_values(static_cast<size_t>(r.lda) * (k > 0 ? k : 1), seed);
    int lwork = -1, info = 0;
    double query = 0.0;
    dgeqrf_(&nq, &k, r.a.data(), &r.lda, r.tau.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dgeqrf_(&nq, &k, r.a.data(), &r.lda, r.tau.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return r;
}

size_t work_size(char side, int m, int n, int k) {
    const int nb = dla_qr_apply_q_block(k);
    if (k < nb) return side == 'L' ? n : m;
    return static_cast<size_t>(nb) * ((side == 'L' ? n : m) + nb);
}

// Ours in the trapping mode with exactly the documented work.
std::vector<double> ours(char side, char trans, int m, int n, Reflectors& r, const std::vector<double>& c0, int ldc) {
    std::vector<double> c = c0;
    std::vector<double> work(work_size(side, m, n, r.k) + 4, kSentinel);
    with_traps([&] {
        dla_qr_apply_q(side, trans, m, n, r.k, r.a.data(), r.lda, r.tau.data(), c.data(), ldc, work.data());
    });
    for (size_t i = work.size() - 4; i < work.size(); ++i) EXPECT_EQ(work[i], kSentinel) << "work overrun";
    return c;
}

std::vector<double> dormqr(char side, char trans, int m, int n, const Reflectors& r, std::vector<double> c, int ldc) {
    int lwork = -1, info = 0, k = r.k;
    double query = 0.0;
    const char sd[2] = {side, 0}, tr[2] = {trans, 0};
    dormqr_(sd, tr, &m, &n, &k, r.a.data(), &r.lda, r.tau.data(), c.data(), &ldc, &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dormqr_(sd, tr, &m, &n, &k, r.a.data(), &r.lda, r.tau.data(), c.data(), &ldc, work.data(), &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    return c;
}

double frobenius_diff(const std::vector<double>& x, const std::vector<double>& y) {
    double s = 0.0;
    for (size_t i = 0; i < x.size(); ++i) s += (x[i] - y[i]) * (x[i] - y[i]);
    return std::sqrt(s);
}

double frobenius(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v * v;
    return std::sqrt(s);
}

struct Shape {
    int nq, other, k;
};

// Orders of Q and reflector counts around every crossover: one at a time up
// to 63, blocks of 64 from 64, of 96 from 512; k = 100 takes the last,
// partial block first when walking backwards.
constexpr Shape kShapes[] = {{1, 3, 1},    {7, 5, 1},     {9, 4, 9},     {40, 30, 25},  {100, 20, 63},
                             {100, 20, 64}, {130, 17, 100}, {200, 9, 129}, {600, 7, 511}, {600, 7, 512},
                             {700, 5, 600}};

}  // namespace

TEST(QrApplyQ, MatchesDormqr) {
    for (const Shape& sh : kShapes)
        for (char side : {'L', 'R'})
            for (char trans : {'N', 'T'}) {
                SCOPED_TRACE(testing::Message() << side << trans << " nq=" << sh.nq << " k=" << sh.k);
                Reflectors r = factor(sh.nq, sh.k, sh.nq * 7 + sh.k);
                const int m = side == 'L' ? sh.nq : sh.other;
                const int n = side == 'L' ? sh.other : sh.nq;
                const int ldc = m + 2;
                std::vector<double> c0 = random_values(static_cast<size_t>(ldc) * n, 3 * sh.k + m);
                std::vector<double> a0 = r.a;
                std::vector<double> got = ours(side, trans, m, n, r, c0, ldc);
                std::vector<double> ref = dormqr(side, trans, m, n, r, c0, ldc);
                EXPECT_LE(frobenius_diff(got, ref), 10.0 * sh.nq * 0x1p-53 * frobenius(c0));
                // The reflectors come back bit for bit, on both paths.
                for (size_t i = 0; i < a0.size(); ++i) ASSERT_TRUE(SameBits(r.a[i], a0[i]));
                // Q then Q' (or the reverse) restores c.
                std::vector<double> back = ours(side, trans == 'N' ? 'T' : 'N', m, n, r, got, ldc);
                EXPECT_LE(frobenius_diff(back, c0), 20.0 * sh.nq * 0x1p-53 * frobenius(c0));
            }
}

// Only 'T' transposes: a lower-case 't' is the untransposed product, on the
// one-at-a-time path and in blocks alike (BLAS alone would read 't' as 'T').
TEST(QrApplyQ, OnlyUpperCaseTTransposes) {
    for (int k : {10, 100})
        for (char side : {'L', 'R'}) {
            Reflectors r = factor(150, k, k);
            const int m = side == 'L' ? 150 : 12, n = side == 'L' ? 12 : 150;
            std::vector<double> c0 = random_values(static_cast<size_t>(m) * n, 77);
            std::vector<double> lower = ours(side, 't', m, n, r, c0, m);
            std::vector<double> none = ours(side, 'N', m, n, r, c0, m);
            for (size_t i = 0; i < none.size(); ++i) ASSERT_TRUE(SameBits(lower[i], none[i]));
            // And any side other than 'L' is the right side.
            if (side == 'R') {
                std::vector<double> other = ours('r', 'N', m, n, r, c0, m);
                for (size_t i = 0; i < none.size(); ++i) ASSERT_TRUE(SameBits(other[i], none[i]));
            }
        }
}

TEST(QrApplyQ, RefusedShapesLeaveCUntouched) {
    Reflectors r = factor(10, 6, 5);
    std::vector<double> c0 = random_values(10 * 10, 6);
    struct Case {
        char side;
        int m, n, k, lda;
    };
    const Case cases[] = {
        {'L', 10, 10, 0, 13}, {'L', 0, 10, 6, 13}, {'L', 10, 0, 6, 13}, {'L', 5, 10, 6, 13},  // k > m
        {'L', 10, 10, 6, 9},                                                             // lda < m
        {'R', 10, 5, 6, 13},                                                             // k > n
        {'R', 10, 10, 6, 9},                                                             // lda < n
    };
    for (const Case& k : cases) {
        std::vector<double> c = c0, work(200, kSentinel);
        dla_qr_apply_q(k.side, 'N', k.m, k.n, k.k, r.a.data(), k.lda, r.tau.data(), c.data(), 10, work.data());
        for (size_t i = 0; i < c.size(); ++i) ASSERT_TRUE(SameBits(c[i], c0[i])) << k.side << k.m << " " << k.n;
        for (double w : work) ASSERT_EQ(w, kSentinel);
    }
}

TEST(QrApplyQ, BlockSize) {
    EXPECT_EQ(dla_qr_apply_q_block(1), 64);
    EXPECT_EQ(dla_qr_apply_q_block(511), 64);
    EXPECT_EQ(dla_qr_apply_q_block(512), 96);
}
