// Sparse-dense products against transcriptions of their fixed orders (bit
// for bit) and DGEMM on the densified operand (to rounding); the direct and
// blocked paths of the compressed-row product give the same bits.
#include "sparse/sparse_dense_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"
#include "qxvela/blas.h"
#include "sparse/spk_internal.h"
#include "tests/sparse/csc_test_util.h"

using spktest::Csc;

namespace {

// Serves both as one of the beta values and as a poison value written into Y elements that must
// not be read.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// op(B)(s, j) for a B stored with leading dimension ldb.
double op_b(bool plain, const std::vector<double>& b, unsigned ldb, int s, int j) {
    // Only the storage of B differs: plain reads op(B)(s, j) at s + j * ldb, otherwise at j + s *
    // ldb. Example: ldb 9, s 2, j 1 reads b[11] plain and b[19] otherwise.
    return plain ? b[s + static_cast<size_t>(j) * ldb] : b[j + static_cast<size_t>(s) * ldb];
}

// Y(r, j) = start + (one running sum over row r of S in storage order).
std::vector<double> csr_reference(bool plain, const Csc& s_rows, int n, const std::vector<double>& b, unsigned ldb,
                                  bool discard, std::vector<double> y, unsigned ldy) {
    // Each row's sum d starts at 0.0 and takes the row's entries in storage order, so a column
    // index repeated within a row is added where it stands; this is the order the product must
    // reproduce bit for bit.
    for (int j = 0; j < n; ++j)
        for (int r = 0; r < s_rows.n; ++r) {
            double d = 0.0;
            for (int k = s_rows.p[r]; k < s_rows.p[r + 1]; ++k) d += s_rows.x[k] * op_b(plain, b, ldb, s_rows.i[k], j);
            double& yr = y[r + static_cast<size_t>(j) * ldy];
            // Beta never scales Y here: it only chooses between discarding the old value and
            // adding d to it. When discarding, d + 0.0 turns a -0.0 sum into +0.0; when keeping,
            // -0.0 + 5.0 gives 5.0.
            yr = discard ? d + 0.0 : d + yr;
        }
    return y;
}

// Y(r, j) receives v * op(B)(s, j) in the order of S's columns and storage.
std::vector<double> csc_reference(bool plain, const Csc& s, int n, const std::vector<double>& b, unsigned ldb,
                                  bool discard, std::vector<double> y, unsigned ldy) {
    for (int j = 0; j < n; ++j) {
        if (discard)
            for (int r = 0; r < s.m; ++r) y[r + static_cast<size_t>(j) * ldy] = 0.0;
        // Scatter order: the columns c of S in turn, then their entries in storage order. Each
        // update is v * op(B)(c, j) + y, product first, which fixes the rounding the product must
        // match.
        for (int c = 0; c < s.n; ++c)
            for (int k = s.p[c]; k < s.p[c + 1]; ++k) {
                double& yr = y[s.i[k] + static_cast<size_t>(j) * ldy];
                yr = s.x[k] * op_b(plain, b, ldb, c, j) + yr;
            }
    }
    return y;
}

}  // namespace

TEST(CsrTimesDense, MatchesItsOrderForEveryFlagAndBeta) {
    // Only an uppercase N as the first character means op(B) = B: "Nx" is plain, while "n", "T",
    // "t" and "C" all read B transposed, as the plain test below encodes.
    const char* flags[] = {"N", "Nx", "n", "T", "t", "C"};
    // With n = 0, Y has no columns and y0 is empty, so nothing may be written or read.
    for (int n : {0, 3, 4, 5, 8, 9, 13})
        for (const char* flag : flags)
            for (double beta : {0.0, -0.0, 2.0, kNaN}) {
                SCOPED_TRACE(::testing::Message() << "n=" << n << " flag=" << flag << " beta=" << beta);
                const bool plain = flag[0] == 'N';
                const unsigned m = 11, k = 7, ldy = 13;
                // S has m = 11 rows over k = 7 columns. It is drawn as a 7 by 11 compressed-column
                // matrix whose columns serve as S's rows, and the copy below swaps the extents so
                // csr_reference walks 11 rows.
                const Csc s = spktest::random_csc(k, m, 40 + n, {0.4, true, 0.2, 0.2});  // rows of S as columns
                Csc rows = s;
                rows.m = k;
                rows.n = m;
                // Leading dimensions above the stored extent (k + 2 or n + 2 for B, 13 for Y's 11
                // rows) leave padding the index arithmetic must skip.
                const unsigned ldb = plain ? k + 2 : n + 2;
                const std::vector<double> b = spktest::random_vec(static_cast<size_t>(ldb) * (plain ? n : k) + 1, 5);
                std::vector<double> y0 = spktest::random_vec(static_cast<size_t>(ldy) * n, 6);
                // Poisoning row 0 of each column means any read of the old Y turns a result into
                // NaN and fails the comparison, while the reference, built from the same y0, never
                // reads it when discarding.
                if (spk_discards(beta))
                    for (unsigned j = 0; j < static_cast<unsigned>(n); ++j) y0[j * ldy] = kNaN;  // never read
                std::vector<double> y = y0;
                spk_csr_times_dense(flag, m, n, k, rows.p.data(), rows.i.data(), rows.x.data(), b.data(), ldb, beta,
                                    y.data(), ldy, nullptr);
                const std::vector<double> ref = csr_reference(plain, rows, n, b, ldb, spk_discards(beta), y0, ldy);
                for (unsigned j = 0; j < static_cast<unsigned>(n); ++j)
                    for (unsigned r = 0; r < m; ++r) EXPECT_TRUE(SameBits(y[r + j * ldy], ref[r + j * ldy]));
                // Rows m to ldy - 1 lie outside Y and must keep y0's bits.
                for (unsigned j = 0; j < static_cast<unsigned>(n); ++j)
                    for (unsigned r = m; r < ldy; ++r) EXPECT_TRUE(SameBits(y[r + j * ldy], y0[r + j * ldy]));
            }
}

// m = 2000 with 10 entries per row: blocks of 192 (n = 500: 192, 192, 116);
// with 30 per row blocks of 288; both bit-identical to the direct path. With
// m = 1999 the direct path is taken and work is never written.
TEST(CsrTimesDense, BlockedPathEqualsDirectPath) {
    struct Case {
        unsigned m;
        int per_row;
        unsigned last_block_start;  // of n = 500, or 0 when not blocked
    };
    // The blocked cases end with a block starting at 384 or at 288; m = 1999, and m = 2000 with
    // only 9 entries per row, take the direct path.
    const Case cases[] = {{2000, 10, 384}, {2000, 30, 288}, {1999, 50, 0}, {2000, 9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "m=" << c.m << " per_row=" << c.per_row);
        const unsigned n = 500, k = 300;
        std::mt19937_64 rng(c.m + c.per_row);
        std::uniform_int_distribution<int> col(0, k - 1);
        std::uniform_real_distribution<double> u(-1, 1);
        // Column indices are drawn independently, so a row may repeat a column and is unsorted;
        // both paths must still agree.
        std::vector<int> sp{0}, si;
        std::vector<double> sx;
        for (unsigned r = 0; r < c.m; ++r) {
            for (int e = 0; e < c.per_row; ++e) {
                si.push_back(col(rng));
                sx.push_back(u(rng));
            }
            sp.push_back(static_cast<int>(si.size()));
        }
        const std::vector<double> b = spktest::random_vec(static_cast<size_t>(n) * k, 7);  // n x k, ldb n
        std::vector<double> blocked(static_cast<size_t>(c.m) * n), direct(blocked.size());
        // k * 288 doubles fit the largest block. The 777.0 fill shows whether the call wrote work
        // at all.
        std::vector<double> work(static_cast<size_t>(k) * 288, 777.0);
        // With flag "T" and ldb n, b is stored n by k and op(B) is its transpose, so a block of
        // op(B)'s columns is gathered from strided elements of b.
        spk_csr_times_dense("T", c.m, n, k, sp.data(), si.data(), sx.data(), b.data(), n, 0.0, blocked.data(), c.m,
                            work.data());
        spk_csr_times_dense("T", c.m, n, k, sp.data(), si.data(), sx.data(), b.data(), n, 0.0, direct.data(), c.m,
                            nullptr);
        EXPECT_TRUE(spktest::same_bits(blocked, direct));
        // When blocked, work[t] must equal op(B)(t, j0) = b[j0 + t * n]; with j0 384, work[1] is
        // b[884].
        if (c.last_block_start == 0) {
            for (double w : work) EXPECT_EQ(w, 777.0);
        } else {
            // The last block's copy stays in work: column 0 is row j0 of B.
            for (unsigned t = 0; t < k; ++t) EXPECT_EQ(work[t], b[c.last_block_start + static_cast<size_t>(t) * n]);
        }
    }
}

TEST(CsrTimesDense, EmptyMatrixClearsOnlyWithBetaZero) {
    // Five zero pointers describe 4 rows with no entries, so the null index, value and B pointers
    // are never dereferenced; Y is 4 by 3 with ldy 4.
    const std::vector<int> sp(5, 0);
    std::vector<double> y(12, 3.0);
    // Beta 1.0 leaves all 12 elements at 3.0. The -0.0 call then sets them to zero even though no
    // product term exists.
    spk_csr_times_dense("N", 4, 3, 2, sp.data(), nullptr, nullptr, nullptr, 2, 1.0, y.data(), 4, nullptr);
    EXPECT_EQ(y, std::vector<double>(12, 3.0));
    spk_csr_times_dense("N", 4, 3, 2, sp.data(), nullptr, nullptr, nullptr, 2, -0.0, y.data(), 4, nullptr);
    EXPECT_EQ(y, std::vector<double>(12, 0.0));
}

TEST(CscTimesDense, MatchesItsOrderAndDgemm) {
    for (int n : {0, 1, 3, 4, 5, 9})
        for (const char* flag : {"N", "T", "c"})
            for (double beta : {0.0, -0.0, 2.0, kNaN}) {
                SCOPED_TRACE(::testing::Message() << "n=" << n << " flag=" << flag << " beta=" << beta);
                const bool plain = flag[0] == 'N';
                const unsigned m = 9, k = 6, ldy = 10;
                // S is m = 9 by k = 6 in its natural column form. Flags "T" and "c" both read B
                // transposed.
                const Csc s = spktest::random_csc(m, k, 80 + n, {0.4, true, 0.3, 0.2});
                const unsigned ldb = plain ? k + 1 : n + 1;
                const std::vector<double> b = spktest::random_vec(static_cast<size_t>(ldb) * (plain ? n : k) + 1, 8);
                const std::vector<double> y0 = spktest::random_vec(static_cast<size_t>(ldy) * n, 9);
                std::vector<double> y = y0;
                spk_csc_times_dense(flag, m, n, k, s.p.data(), s.i.data(), s.x.data(), b.data(), ldb, beta, y.data(), ldy);
                const std::vector<double> ref = csc_reference(plain, s, n, b, ldb, spk_discards(beta), y0, ldy);
                // The comparison covers the whole buffer, padding row included, because ref starts
                // from the same y0.
                EXPECT_TRUE(spktest::same_bits(y, ref));
                // DGEMM with beta 0 equals the product only when Y is discarded, since the kept
                // case adds the old Y unscaled. The dense S is m by k with leading dimension m,
                // and transb follows the plain flag.
                if (n > 0 && spk_discards(beta)) {
                    // DGEMM on the dense S: the same product up to rounding.
                    const std::vector<double> d = s.dense();
                    std::vector<double> g(static_cast<size_t>(m) * n);
                    qx_blas::dgemm("N", plain ? "N" : "T", m, n, k, 1.0, d.data(), m, b.data(), ldb, 0.0, g.data(), m);
                    // Absolute tolerance 1e-14 between two different summation orders.
                    for (int j = 0; j < n; ++j)
                        for (unsigned r = 0; r < m; ++r) EXPECT_NEAR(y[r + j * ldy], g[r + j * m], 1e-14);
                }
            }
}

TEST(DenseTimesCsc, MatchesItsOrder) {
    for (const char* flag : {"N", "T"})
        for (double beta : {0.0, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "flag=" << flag << " beta=" << beta);
            const bool plain = flag[0] == 'N';
            // op(A) is m = 7 by p = 9 and S is p by n = 6, so Y is 7 by 6 with three padding rows
            // per column.
            const unsigned m = 7, n = 6, p = 9, lda = plain ? m + 1 : p + 2, ldy = m + 3;
            // Columns with 0 .. 9 entries: groups of four and remainders.
            const Csc s = spktest::random_csc(p, n, 90, {0.6, true, 0.3, 0.15});
            const std::vector<double> a = spktest::random_vec(static_cast<size_t>(lda) * (plain ? p : m), 10);
            const std::vector<double> y0 = spktest::random_vec(static_cast<size_t>(ldy) * n, 11);
            std::vector<double> y = y0, ref = y0;
            spk_dense_times_csc(flag, m, n, a.data(), lda, s.p.data(), s.i.data(), s.x.data(), beta, y.data(), ldy);
            // A(r, c) is op(A)(r, c): a[r + c * lda] when plain, a[c + r * lda] otherwise.
            auto A = [&](int r, int c) { return plain ? a[r + static_cast<size_t>(c) * lda] : a[c + static_cast<size_t>(r) * lda]; };
            for (unsigned j = 0; j < n; ++j) {
                double* yj = ref.data() + j * ldy;
                if (plain) {
                    // Beta 0.0 clears the column; beta 2.0 keeps it, again without scaling.
                    if (beta == 0.0)
                        for (unsigned r = 0; r < m; ++r) yj[r] = 0.0;
                    int k = s.p[j];
                    // Plain order: four entries of S's column at a time, their products summed
                    // left to right and only then added to Y; leftovers are added one product at a
                    // time. A column of 9 entries gives two groups and one single.
                    for (; k + 4 <= s.p[j + 1]; k += 4)
                        for (unsigned r = 0; r < m; ++r)
                            yj[r] = (((A(r, s.i[k]) * s.x[k] + A(r, s.i[k + 1]) * s.x[k + 1]) +
                                      A(r, s.i[k + 2]) * s.x[k + 2]) + A(r, s.i[k + 3]) * s.x[k + 3]) + yj[r];
                    for (; k < s.p[j + 1]; ++k)
                        for (unsigned r = 0; r < m; ++r) yj[r] = A(r, s.i[k]) * s.x[k] + yj[r];
                } else {
                    // Transposed order: one dot product per Y element over the column's entries,
                    // then d + 0.0 or d + Y as in the row form.
                    for (unsigned i = 0; i < m; ++i) {
                        double d = 0.0;
                        for (int k = s.p[j]; k < s.p[j + 1]; ++k) d += A(i, s.i[k]) * s.x[k];
                        yj[i] = beta == 0.0 ? d + 0.0 : d + yj[i];
                    }
                }
            }
            EXPECT_TRUE(spktest::same_bits(y, ref));
            for (unsigned j = 0; j < n; ++j)
                for (unsigned r = m; r < ldy; ++r) EXPECT_TRUE(SameBits(y[r + j * ldy], y0[r + j * ldy]));
        }
}
