// Triangular factor of a block reflector against reference LAPACK dlarft
// (3.11, one reflector at a time), and the recursive form against the small
// one and against the QR panels' own T.
#include "dense/block_reflector_factor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "dense/qr_panel.h"
#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_block.h"

using blocktest::Mat;

namespace {

constexpr double kEps = 2.220446049250314e-16;
constexpr double kSentinel = 777.0;

// Random reflectors of order n with some zero tails (forward) or heads
// (backward) and some zero taus, so that the trimming paths run.
struct Block {
    Mat v;
    std::vector<double> tau;
};

Block random_block(bool columnwise, bool forward, int n, int k, unsigned seed) {
    Block b{columnwise ? blocktest::random_mat(n, k, seed) : blocktest::random_mat(k, n, seed),
            std::vector<double>(k)};
    std::mt19937_64 rng(seed + 1);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    for (int i = 0; i < k; ++i) {
        b.tau[i] = (i % 5 == 3) ? 0.0 : u(rng);
        // Reflector i keeps a nonzero stretch of varying length.
        const int keep = 1 + (i * 7 + 3) % n;
        for (int p = 0; p < n; ++p) {
            const bool cut = forward ? p > i + keep : p < n - k + i - keep;
            if (cut) (columnwise ? b.v(p, i) : b.v(i, p)) = 0.0;
        }
    }
    return b;
}

Mat ours_t(char direct, char storev, int n, int k, const Block& b) {
    Mat t(k, k, kSentinel);
    dla_block_reflector_t(direct, storev, n, k, b.v.data(), b.v.m, b.tau.data(), t.data(), k);
    return t;
}

Mat ref_t(char direct, char storev, int n, int k, const Block& b) {
    Mat t(k, k);
    dlarft_(&direct, &storev, &n, &k, b.v.data(), &b.v.m, b.tau.data(), t.data(), &k, 1, 1);
    return t;
}

// T(i, j) collects products of up to k reflector inner products of O(n)
// terms each; with random (non-orthogonal) reflectors the entries grow, so
// the bound 10 * n * k * eps is relative to max(|T(i, j)|, 1).
void expect_triangle_near(const Mat& ours, const Mat& ref, bool upper, double tol) {
    const int k = ours.n;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
            const bool in = upper ? i <= j : i >= j;
            if (in) {
                EXPECT_TRUE(NearRel(ours(i, j), ref(i, j), tol)) << "T(" << i << "," << j << ")";
            } else {
                EXPECT_EQ(ours(i, j), kSentinel) << "T(" << i << "," << j << ")";
            }
        }
}

}  // namespace

TEST(BlockReflectorT, AllFourCombinationsMatchDlarft) {
    struct Case {
        char direct, storev;    // passed to our routine
        char rdirect, rstorev;  // what they mean, passed to dlarft
        int n, k;
    };
    static const Case kCases[] = {
        {'F', 'C', 'F', 'C', 12, 5}, {'F', 'R', 'F', 'R', 12, 5}, {'B', 'C', 'B', 'C', 12, 5},
        {'B', 'R', 'B', 'R', 12, 5}, {'F', 'C', 'F', 'C', 40, 16}, {'B', 'R', 'B', 'R', 40, 16},
        {'F', 'C', 'F', 'C', 7, 7},  {'B', 'C', 'B', 'C', 9, 1},  {'F', 'R', 'F', 'R', 9, 1},
        // Lower-case letters select the other case: 'f' is backward, 'c' row-wise.
        {'f', 'C', 'B', 'C', 12, 5}, {'F', 'c', 'F', 'R', 12, 5}, {'f', 'c', 'B', 'R', 12, 5},
    };
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << c.direct << c.storev << " n=" << c.n << " k=" << c.k);
        const Block b = random_block(c.rstorev == 'C', c.rdirect == 'F', c.n, c.k, 50 + c.n + c.k);
        expect_triangle_near(ours_t(c.direct, c.storev, c.n, c.k, b), ref_t(c.rdirect, c.rstorev, c.n, c.k, b),
                             c.rdirect == 'F', 10.0 * c.n * c.k * kEps);
    });
}

TEST(BlockReflectorT, ZeroTauClearsItsColumn) {
    Block b = random_block(true, true, 8, 4, 3);
    b.tau = {0.5, 0.0, 1.2, 0.0};
    const Mat fwd = ours_t('F', 'C', 8, 4, b);
    for (int i = 0; i <= 1; ++i) EXPECT_TRUE(SameBits(fwd(i, 1), 0.0));
    for (int i = 0; i <= 3; ++i) EXPECT_TRUE(SameBits(fwd(i, 3), 0.0));
    const Mat bwd = ours_t('B', 'C', 8, 4, b);
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(SameBits(bwd(i, 1), 0.0));
    EXPECT_TRUE(SameBits(bwd(3, 3), 0.0));
}

// Recursive and small forms against dlarft('F', 'C') on dense reflectors.
TEST(BlockReflectorT, RecursiveAndSmallMatchDlarft) {
    struct Case {
        int m, k;
    };
    static const Case kCases[] = {{1, 1}, {5, 1}, {2, 2}, {6, 2}, {3, 3}, {8, 3},  {4, 4},   {9, 4},
                                  {5, 5}, {20, 8}, {20, 12}, {40, 16}, {50, 33}, {64, 32}, {96, 48}};
    for_each_case(kCases, [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " k=" << c.k);
        Block b{blocktest::random_mat(c.m, c.k, 90 + c.m + c.k), std::vector<double>(c.k)};
        for (int i = 0; i < c.k; ++i) b.tau[i] = 0.25 + 0.1 * i;
        const Mat ref = ref_t('F', 'C', c.m, c.k, b);
        Mat rec(c.k, c.k, kSentinel);
        dla_block_reflector_t_recursive(c.m, c.k, b.v.data(), c.m, b.tau.data(), rec.data(), c.k);
        expect_triangle_near(rec, ref, true, 10.0 * c.m * c.k * kEps);
        if (c.k <= 4) {
            Mat small(c.k, c.k, kSentinel);
            dla_block_reflector_t_small(c.m, c.k, b.v.data(), c.m, b.tau.data(), small.data(), c.k);
            for (size_t p = 0; p < small.a.size(); ++p) EXPECT_TRUE(SameBits(small.a[p], rec.a[p]));
        }
    });
}

// A zero tau_1 gives T(0, 1) = +0.0 whatever the vectors hold.
TEST(BlockReflectorT, SmallZeroTauIgnoresVectors) {
    Mat v = blocktest::random_mat(6, 4, 7);
    v(2, 0) = std::numeric_limits<double>::quiet_NaN();
    const double tau[4] = {0.7, 0.0, 0.9, 0.0};
    Mat t(4, 4, kSentinel);
    dla_block_reflector_t_small(6, 2, v.data(), 6, tau, t.data(), 4);
    EXPECT_TRUE(SameBits(t(0, 1), 0.0));
    EXPECT_TRUE(SameBits(t(1, 1), 0.0));
    dla_block_reflector_t_small(6, 4, v.data(), 6, tau, t.data(), 4);
    EXPECT_TRUE(SameBits(t(2, 3), 0.0));
    EXPECT_EQ(t(1, 0), kSentinel);
}

// Reflectors that are zero beyond their unit element give T = diag(tau).
TEST(BlockReflectorT, OrthogonalReflectorsGiveDiagonalT) {
    for (int k : {3, 4, 8}) {
        SCOPED_TRACE(k);
        Mat v(12, k);
        std::vector<double> tau(k);
        for (int i = 0; i < k; ++i) tau[i] = 1.0 + i;
        Mat t(k, k, kSentinel);
        dla_block_reflector_t_recursive(12, k, v.data(), 12, tau.data(), t.data(), k);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i <= j; ++i) EXPECT_EQ(t(i, j), i == j ? tau[j] : 0.0);
    }
}

// The recursive T reproduces the factor that the QR panel formed alongside.
TEST(BlockReflectorT, RecursiveReproducesPanelT) {
    for (int n : {4, 7, 16, 32}) {
        SCOPED_TRACE(n);
        const int m = 3 * n;
        Mat a = blocktest::random_mat(m, n, 200 + n);
        Mat tp(n, n);
        std::vector<double> work(static_cast<size_t>(n) * n);
        dla_qr_panel_recursive(m, n, 1, a.data(), m, tp.data(), n, work.data());
        std::vector<double> tau(n);
        for (int i = 0; i < n; ++i) tau[i] = tp(i, i);
        Mat tr(n, n, kSentinel);
        dla_block_reflector_t_recursive(m, n, a.data(), m, tau.data(), tr.data(), n);
        expect_triangle_near(tr, tp, true, 10.0 * m * kEps);
    }
}
