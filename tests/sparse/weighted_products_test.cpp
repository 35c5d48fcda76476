// Sparse products into dense: A B against cs_multiply densified, and the
// weighted cross- and outer products against cs_multiply of the weighted
// transpose (the same terms in the same order), plus the small example.
#include "sparse/weighted_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "tests/sparse/csc_test_util.h"

using spktest::Csc;

namespace {

const double kSentinel = 777.0;

// Work of the weighted products: 12 nnz + 4 (m + 1) bytes, as doubles.
std::vector<double> work_for(const Csc& a) { return std::vector<double>(2 * a.nnz() + a.m + 2); }

// Dense lower triangle (or everything) of a CXSparse result.
std::vector<double> densify(const cs_di* c, int ld) {
    std::vector<double> d(static_cast<size_t>(ld) * c->n, 0.0);
    for (int j = 0; j < c->n; ++j)
        for (int k = c->p[j]; k < c->p[j + 1]; ++k) d[c->i[k] + static_cast<size_t>(j) * ld] += c->x[k];
    return d;
}

// A' W: column t of A' (row t of A) scaled by w(t), value by value as the
// library forms it, w(t) * A(t, o).
void scale_columns_first(cs_di* c, const std::vector<double>& s) {
    for (int j = 0; j < c->n; ++j)
        for (int k = c->p[j]; k < c->p[j + 1]; ++k) c->x[k] = s[j] * c->x[k];
}

// With beta 0 the sums are the same terms in the same order as cs_multiply
// (equal values); with a start of 0.5 the start enters first here and last
// in the oracle, so they agree to rounding.
void expect_term_order(double got, double ref, double beta) {
    if (beta == 0.0) {
        EXPECT_EQ(got, ref);
    } else {
        EXPECT_NEAR(got, 0.5 + ref, 1e-14);
    }
}

}  // namespace

TEST(CscTimesCscDense, MatchesCsMultiply) {
    for (int seed = 0; seed < 5; ++seed) {
        const int m = 9 + seed, k = 7, n = 6 + seed;
        const Csc a = spktest::random_csc(m, k, 10 + seed, {0.3, true, 0.2, 0.2});
        const Csc b = spktest::random_csc(k, n, 20 + seed, {0.3, true, 0.2, 0.2});
        for (double beta : {0.0, -0.0, 1.0}) {
            std::vector<double> y(static_cast<size_t>(m + 1) * n, 0.5);
            spk_csc_times_csc_dense(m, n, k, a.p.data(), a.i.data(), a.x.data(), b.p.data(), b.i.data(), b.x.data(), beta,
                                    y.data(), m + 1);
            cs_di av = spktest::view(a), bv = spktest::view(b);
            cs_di* c = cs_di_multiply(&av, &bv);
            const std::vector<double> ref = densify(c, m + 1);
            cs_di_spfree(c);
            for (int j = 0; j < n; ++j) {
                for (int r = 0; r < m; ++r) {
                    const double start = beta == 0.0 ? 0.0 : 0.5;
                    EXPECT_NEAR(y[r + static_cast<size_t>(j) * (m + 1)], start + ref[r + static_cast<size_t>(j) * (m + 1)],
                                1e-14);
                }
                EXPECT_EQ(y[m + static_cast<size_t>(j) * (m + 1)], 0.5);
            }
        }
    }
    // An operand without entries: zeros with beta 0, untouched otherwise.
    const Csc a = spktest::random_csc(4, 3, 1, {0.8, false, 0.0, 0.0});
    const std::vector<int> bp(3, 0);
    std::vector<double> y(8, 3.0);
    spk_csc_times_csc_dense(4, 2, 3, a.p.data(), a.i.data(), a.x.data(), bp.data(), nullptr, nullptr, 1.0, y.data(), 4);
    EXPECT_EQ(y, std::vector<double>(8, 3.0));
    spk_csc_times_csc_dense(4, 2, 3, a.p.data(), a.i.data(), a.x.data(), bp.data(), nullptr, nullptr, 0.0, y.data(), 4);
    EXPECT_EQ(y, std::vector<double>(8, 0.0));
}

TEST(WeightedProducts, SpecExample) {
    // One column with 1 and 2 in rows 0 and 1.
    const std::vector<int> p = {0, 2}, i = {0, 1};
    const std::vector<double> x = {1.0, 2.0}, row_w = {3.0, 5.0}, col_w = {3.0};
    std::vector<double> work(16);
    double cross = kSentinel;
    spk_csc_weighted_crossproduct(1, 2, p.data(), i.data(), x.data(), 0, row_w.data(), 0.0, &cross, 1, work.data());
    EXPECT_EQ(cross, 23.0);
    std::vector<double> outer(4, kSentinel);
    spk_csc_weighted_outer_product(2, 1, p.data(), i.data(), x.data(), 0, col_w.data(), 0.0, outer.data(), 2, work.data());
    EXPECT_EQ(outer, (std::vector<double>{3.0, 6.0, kSentinel, 12.0}));
}

TEST(WeightedProducts, MatchCsMultiplyOfTheWeightedTranspose) {
    for (int seed = 0; seed < 4; ++seed)
        for (int identity : {0, 1})
            for (double beta : {0.0, 1.0}) {
                SCOPED_TRACE(::testing::Message() << "seed=" << seed << " identity=" << identity << " beta=" << beta);
                const int m = 12 + 3 * seed, n = 8 + seed;
                const Csc a = spktest::random_csc(m, n, 50 + seed, {0.3, true, 0.2, 0.1});
                std::vector<double> rw(m), cw(n);
                for (int r = 0; r < m; ++r) rw[r] = 0.5 + 0.25 * r;
                for (int c = 0; c < n; ++c) cw[c] = 2.0 - 0.125 * c;
                cs_di av = spktest::view(a);

                // A' W A: cs_multiply(A' W, A) with A' W the transposed rows scaled.
                std::vector<double> work = work_for(a);
                std::vector<double> y(static_cast<size_t>(n) * n, kSentinel);
                if (beta != 0.0)
                    for (int j = 0; j < n; ++j)
                        for (int r = j; r < n; ++r) y[r + static_cast<size_t>(j) * n] = 0.5;
                spk_csc_weighted_crossproduct(n, m, a.p.data(), a.i.data(), a.x.data(), identity,
                                              identity ? nullptr : rw.data(), beta, y.data(), n, work.data());
                cs_di* at = cs_di_transpose(&av, 1);
                if (!identity) scale_columns_first(at, rw);
                cs_di* c = cs_di_multiply(at, &av);
                std::vector<double> ref = densify(c, n);
                cs_di_spfree(c);
                cs_di_spfree(at);
                for (int j = 0; j < n; ++j)
                    for (int r = 0; r < n; ++r) {
                        const double got = y[r + static_cast<size_t>(j) * n];
                        if (r < j) {
                            EXPECT_EQ(got, kSentinel);
                        } else {
                            expect_term_order(got, ref[r + static_cast<size_t>(j) * n], beta);
                        }
                    }

                // A W A': cs_multiply(A, (A W)').
                std::vector<double> z(static_cast<size_t>(m) * m, kSentinel);
                if (beta != 0.0)
                    for (int j = 0; j < m; ++j)
                        for (int r = j; r < m; ++r) z[r + static_cast<size_t>(j) * m] = 0.5;
                spk_csc_weighted_outer_product(m, n, a.p.data(), a.i.data(), a.x.data(), identity,
                                               identity ? nullptr : cw.data(), beta, z.data(), m, work.data());
                Csc scaled = a;
                if (!identity)
                    for (int j = 0; j < n; ++j)
                        for (int k = a.p[j]; k < a.p[j + 1]; ++k) scaled.x[k] = a.x[k] * cw[j];
                cs_di sv = spktest::view(scaled);
                cs_di* awt = cs_di_transpose(&sv, 1);
                cs_di* d = cs_di_multiply(&av, awt);
                ref = densify(d, m);
                cs_di_spfree(d);
                cs_di_spfree(awt);
                for (int j = 0; j < m; ++j)
                    for (int r = 0; r < m; ++r) {
                        const double got = z[r + static_cast<size_t>(j) * m];
                        if (r < j) {
                            EXPECT_EQ(got, kSentinel);
                        } else {
                            expect_term_order(got, ref[r + static_cast<size_t>(j) * m], beta);
                        }
                    }
            }
}
