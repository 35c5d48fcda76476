// Products and sums into new compressed columns: cs_multiply bit for bit
// (row order included), cs_add as sorted sets, CHOLMOD cholmod_ssmult and
// cholmod_aat to rounding; every size limit and pool refusal, with the
// temporary block given back on every path.
#include "sparse/sparse_products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "common/bits.h"
#include "qxvela/codes.h"
#include "tests/sparse/csc_test_util.h"

#include "cholmod.h"

using spktest::Csc;

namespace {

// A product result copied out of its block (and the block given back).
Csc take(spktest::TestPool& pool, int m, int cols, int* zp, int* zi, double* zx) {
    // Freeing zx alone gives back the whole result, because zx starts the single block that also
    // holds zi and zp, as the layout checks below show.
    Csc z;
    z.m = m;
    z.n = cols;
    z.p.assign(zp, zp + cols + 1);
    z.i.assign(zi, zi + z.p.back());
    z.x.assign(zx, zx + z.p.back());
    pool.pool()->qxPoolFree(pool.pool(), zx);
    return z;
}

Csc cs_product(const Csc& a, const Csc& b) {
    // cs_di_multiply is the bit-exact reference, including the row order within each result
    // column. Its result is copied out before cs_di_spfree releases it.
    cs_di av = spktest::view(a), bv = spktest::view(b);
    cs_di* c = cs_di_multiply(&av, &bv);
    Csc r = spktest::from_cs(c);
    cs_di_spfree(c);
    return r;
}

void expect_same(const Csc& z, const Csc& ref) {
    // Pointers and row indices must match exactly, order included, and values bit for bit.
    EXPECT_EQ(z.p, ref.p);
    EXPECT_EQ(z.i, ref.i);
    EXPECT_TRUE(spktest::same_bits(z.x, ref.x));
}

}  // namespace

TEST(CscTimesCsc, IsCsMultiplyBitForBit) {
    for (int seed = 0; seed < 6; ++seed) {
        // The seed varies the sizes: m runs 9 to 14, k 7 to 9, and n stays 8.
        const int m = 9 + seed, k = 7 + seed % 3, n = 8;
        const Csc a = spktest::random_csc(m, k, 100 + seed, {0.3, true, 0.2, 0.1});
        const Csc b = spktest::random_csc(k, n, 200 + seed, {0.3, true, 0.2, 0.1});
        spktest::TestPool pool;
        // Workspace starts as 5.0 and markers as 3, not cleared, and both are reused for the
        // lower-triangle call without reset.
        std::vector<double> w(m, 5.0);
        std::vector<int> mark(m, 3);
        int *zp = nullptr, *zi = nullptr;
        double* zx = nullptr;
        ASSERT_EQ(spk_csc_times_csc(m, n, a.p.data(), a.i.data(), a.x.data(), b.p.data(), b.i.data(), b.x.data(), &zp,
                                    &zi, &zx, w.data(), mark.data(), pool.pool()),
                  LA_OK);
        const int nnz = zp[n];
        // One request holds the whole result: 8 bytes per value, 4 per row index and 4 for each of
        // the n + 1 pointers. With nnz 20 and n 8 that is 240 + 36 = 276 bytes.
        EXPECT_EQ(pool.requests, (std::vector<uint64_t>{static_cast<uint64_t>(12 * nnz + 4 * (n + 1))}));
        // Inside the block, values come first, row indices start 8 * nnz bytes later, and pointers
        // follow the nnz row indices.
        EXPECT_EQ(reinterpret_cast<char*>(zi), reinterpret_cast<char*>(zx) + 8 * nnz);
        EXPECT_EQ(zp, zi + nnz);
        const Csc z = take(pool, m, n, zp, zi, zx);
        ASSERT_TRUE(spktest::valid_csc(m, n, z.p.data(), z.i.data()));
        expect_same(z, cs_product(a, b));
        EXPECT_EQ(pool.live, 0);

        // The lower triangle of a square product: cs_multiply's columns with
        // the rows above the diagonal filtered out, order kept.
        const Csc sa = spktest::random_csc(8, 8, 300 + seed, {0.3, true, 0.2, 0.1});
        const Csc sb = spktest::random_csc(8, 8, 400 + seed, {0.3, true, 0.2, 0.1});
        // The single 8 is both dimensions. w and mark still hold whatever the full product left in
        // them.
        ASSERT_EQ(spk_csc_times_csc_lower(8, sa.p.data(), sa.i.data(), sa.x.data(), sb.p.data(), sb.i.data(),
                                          sb.x.data(), &zp, &zi, &zx, w.data(), mark.data(), pool.pool()),
                  LA_OK);
        const Csc lower = take(pool, 8, 8, zp, zi, zx);
        const Csc full = cs_product(sa, sb);
        Csc expect;
        expect.p.assign(1, 0);
        for (int j = 0; j < 8; ++j) {
            for (int q = full.p[j]; q < full.p[j + 1]; ++q)
                if (full.i[q] >= j) {
                    expect.i.push_back(full.i[q]);
                    expect.x.push_back(full.x[q]);
                }
            expect.p.push_back(static_cast<int>(expect.i.size()));
        }
        expect_same(lower, expect);
    }
}

TEST(CscTimesTranspose, IsCsMultiplyWithCsTransposeAndCholmodAat) {
    for (int seed = 0; seed < 4; ++seed) {
        // A is m by n. The call takes n before m, and its result A A' is m by m.
        const int m = 10 + seed, n = 6 + 2 * seed;
        const Csc a = spktest::random_csc(m, n, 500 + seed, {0.3, true, 0.2, 0.1});
        spktest::TestPool pool;
        std::vector<double> w(m);
        std::vector<int> mark(m);
        int *zp = nullptr, *zi = nullptr, nnz = -1;
        double* zx = nullptr;
        ASSERT_EQ(spk_csc_times_transpose(n, m, a.p.data(), a.i.data(), a.x.data(), &nnz, &zp, &zi, &zx, w.data(),
                                          mark.data(), pool.pool()),
                  LA_OK);
        // The first request is sized as 12 bytes per entry of A plus 4 for each of m + 1 pointers.
        // After take frees the result, live 0 shows the call already gave the first block back.
        EXPECT_EQ(pool.requests.size(), 2u);
        EXPECT_EQ(pool.requests[0], static_cast<uint64_t>(12 * a.nnz() + 4 * (m + 1)));
        // nnz reports the result's entry count, equal to its last column pointer.
        EXPECT_EQ(nnz, zp[m]);
        const Csc z = take(pool, m, m, zp, zi, zx);
        EXPECT_EQ(pool.live, 0);
        cs_di av = spktest::view(a);
        // Reference: cs_transpose with values, then cs_multiply, compared in row order and bit for
        // bit.
        cs_di* at = cs_di_transpose(&av, 1);
        cs_di* c = cs_di_multiply(&av, at);
        const Csc ref = spktest::from_cs(c);
        cs_di_spfree(c);
        cs_di_spfree(at);
        expect_same(z, ref);

        // CHOLMOD's A A' (its own order, duplicates summed): same matrix.
        cholmod_common cm;
        cholmod_start(&cm);
        // Unsorted, packed, unsymmetric copy of A. The max keeps the allocation at one entry or
        // more for an empty A.
        cholmod_sparse* ca = cholmod_allocate_sparse(m, n, std::max(1, a.nnz()), 0, 1, 0, CHOLMOD_REAL, &cm);
        std::copy(a.p.begin(), a.p.end(), static_cast<int*>(ca->p));
        std::copy(a.i.begin(), a.i.end(), static_cast<int*>(ca->i));
        std::copy(a.x.begin(), a.x.end(), static_cast<double*>(ca->x));
        // Mode 1 computes values, with no column subset (null fset, size 0).
        cholmod_sparse* aat = cholmod_aat(ca, nullptr, 0, 1, &cm);
        cholmod_dense* dense = cholmod_sparse_to_dense(aat, &cm);
        const std::vector<double> zd = z.dense();
        // The comparison is on column-major dense images with absolute tolerance 1e-13, so
        // CHOLMOD's row order does not matter.
        for (int p = 0; p < m * m; ++p) EXPECT_NEAR(zd[p], static_cast<double*>(dense->x)[p], 1e-13) << p;
        cholmod_free_dense(&dense, &cm);
        cholmod_free_sparse(&aat, &cm);
        cholmod_free_sparse(&ca, &cm);
        cholmod_finish(&cm);
    }
}

TEST(CscTimesCsc, MatchesCholmodSsmult) {
    // A is 12 by 9 and B is 9 by 7, so the product has 84 dense elements, all compared below.
    const Csc a = spktest::random_csc(12, 9, 1, {0.3, true, 0.0, 0.1});
    const Csc b = spktest::random_csc(9, 7, 2, {0.3, true, 0.0, 0.1});
    spktest::TestPool pool;
    std::vector<double> w(12);
    std::vector<int> mark(12);
    int *zp = nullptr, *zi = nullptr;
    double* zx = nullptr;
    ASSERT_EQ(spk_csc_times_csc(12, 7, a.p.data(), a.i.data(), a.x.data(), b.p.data(), b.i.data(), b.x.data(), &zp, &zi,
                                &zx, w.data(), mark.data(), pool.pool()),
              LA_OK);
    const Csc z = take(pool, 12, 7, zp, zi, zx);
    cholmod_common cm;
    cholmod_start(&cm);
    auto to_cholmod = [&](const Csc& s) {
        cholmod_sparse* c = cholmod_allocate_sparse(s.m, s.n, std::max(1, s.nnz()), 0, 1, 0, CHOLMOD_REAL, &cm);
        std::copy(s.p.begin(), s.p.end(), static_cast<int*>(c->p));
        std::copy(s.i.begin(), s.i.end(), static_cast<int*>(c->i));
        std::copy(s.x.begin(), s.x.end(), static_cast<double*>(c->x));
        return c;
    };
    cholmod_sparse* ca = to_cholmod(a);
    cholmod_sparse* cb = to_cholmod(b);
    // Arguments: stype 0, values computed, output unsorted. Only the dense images are compared.
    cholmod_sparse* cc = cholmod_ssmult(ca, cb, 0, 1, 0, &cm);
    cholmod_dense* dense = cholmod_sparse_to_dense(cc, &cm);
    const std::vector<double> zd = z.dense();
    for (int p = 0; p < 12 * 7; ++p) EXPECT_NEAR(zd[p], static_cast<double*>(dense->x)[p], 1e-13);
    cholmod_free_dense(&dense, &cm);
    cholmod_free_sparse(&cc, &cm);
    cholmod_free_sparse(&cb, &cm);
    cholmod_free_sparse(&ca, &cm);
    cholmod_finish(&cm);
}

// No result columns: a block of 4 bytes holding the pointer 0. An exact
// cancellation stays in the pattern as 0.0.
TEST(CscTimesCsc, EmptyResultAndCancellation) {
    spktest::TestPool pool;
    const std::vector<int> p0 = {0};
    int *zp = nullptr, *zi = nullptr;
    double* zx = nullptr;
    std::vector<double> w(3);
    std::vector<int> mark(3);
    // With n = 0 and null index and value arrays, the single request is 12 * 0 + 4 * 1 = 4 bytes,
    // room for the one pointer.
    ASSERT_EQ(spk_csc_times_csc(3, 0, p0.data(), nullptr, nullptr, p0.data(), nullptr, nullptr, &zp, &zi, &zx, w.data(),
                                mark.data(), pool.pool()),
              LA_OK);
    EXPECT_EQ(pool.requests, (std::vector<uint64_t>{4}));
    EXPECT_EQ(zp[0], 0);
    pool.pool()->qxPoolFree(pool.pool(), zx);
    int nnz = -1;
    // A A' of a 0 by 0 A reports nnz 0, and its block is still returned through zx.
    ASSERT_EQ(spk_csc_times_transpose(0, 0, p0.data(), nullptr, nullptr, &nnz, &zp, &zi, &zx, w.data(), mark.data(),
                                      pool.pool()),
              LA_OK);
    EXPECT_EQ(nnz, 0);
    pool.pool()->qxPoolFree(pool.pool(), zx);
    EXPECT_EQ(pool.live, 0);

    // Row 0 of A times column 0 of B: 1 * 1 + 1 * (-1) = 0.
    const std::vector<int> ap = {0, 1, 2}, ai = {0, 0}, bp = {0, 2}, bi = {0, 1};
    const std::vector<double> ax = {1.0, 1.0}, bx = {1.0, -1.0};
    // A is 1 by 2 with both entries in row 0, and B is 2 by 1 with rows 0 and 1. The sum 1 + (-1)
    // rounds to +0.0, which must stay a stored entry with those bits.
    ASSERT_EQ(spk_csc_times_csc(1, 1, ap.data(), ai.data(), ax.data(), bp.data(), bi.data(), bx.data(), &zp, &zi, &zx,
                                w.data(), mark.data(), pool.pool()),
              LA_OK);
    EXPECT_EQ(zp[1], 1);
    EXPECT_TRUE(SameBits(zx[0], 0.0));
    pool.pool()->qxPoolFree(pool.pool(), zx);
}

// A dense column times a dense row: 13400^2 entries need 2154720004 + 4 *
// 13401 bytes, above the limit: refused before the pool is asked. A refused
// block gives null outputs.
TEST(CscTimesCsc, SizeLimitAndRefusal) {
    // A is one dense column of 13400 rows and B one dense row whose every column holds row 0, so
    // the product is fully dense: 179560000 entries.
    const int m = 13400;
    std::vector<int> ap = {0, m}, ai(m), bp(m + 1), bi(m, 0);
    std::vector<double> ax(m, 1.0), bx(m, 1.0);
    for (int i = 0; i < m; ++i) {
        ai[i] = i;
        bp[i + 1] = i + 1;
    }
    std::vector<double> w(m);
    std::vector<int> mark(m);
    // Outputs start pointing into w. After the size refusal, the only check is that the pool saw
    // no request.
    int *zp = reinterpret_cast<int*>(&w), *zi = zp;
    double* zx = w.data();
    spktest::TestPool pool;
    EXPECT_EQ(spk_csc_times_csc(m, m, ap.data(), ai.data(), ax.data(), bp.data(), bi.data(), bx.data(), &zp, &zi, &zx,
                                w.data(), mark.data(), pool.pool()),
              LA_NO_MEMORY);
    EXPECT_TRUE(pool.requests.empty());

    const Csc a = spktest::random_csc(5, 5, 9, {0.5, false, 0.0, 0.0});
    spktest::TestPool refusing;
    // refuse_at = 1 makes the pool's first request fail. Here that is the single result block, and
    // all three outputs come back null.
    refusing.refuse_at = 1;
    EXPECT_EQ(spk_csc_times_csc(5, 5, a.p.data(), a.i.data(), a.x.data(), a.p.data(), a.i.data(), a.x.data(), &zp, &zi,
                                &zx, w.data(), mark.data(), refusing.pool()),
              LA_NO_MEMORY);
    EXPECT_EQ(zp, nullptr);
    EXPECT_EQ(zi, nullptr);
    EXPECT_EQ(zx, nullptr);

    // A A': the temporary refused, or the result refused (temporary given
    // back), or the entry count reaching 2^31 - 1 (temporary given back).
    for (int refuse : {1, 2}) {
        // Refusing request 1 fails the temporary, and refusing request 2 fails the result; either
        // way no block stays live.
        spktest::TestPool p;
        p.refuse_at = refuse;
        int nnz = -1;
        EXPECT_EQ(spk_csc_times_transpose(5, 5, a.p.data(), a.i.data(), a.x.data(), &nnz, &zp, &zi, &zx, w.data(),
                                          mark.data(), p.pool()),
                  LA_NO_MEMORY);
        EXPECT_EQ(p.live, 0);
    }
}

TEST(CscTimesTranspose, EntryCountLimit) {
    // One dense column of 46341 rows: A A' has 46341^2 > 2^31 - 1 entries.
    const int m = 46341;
    // 46341^2 = 2147488281, just over 2147483647, while 46340^2 = 2147395600 would not be.
    std::vector<int> ap = {0, m}, ai(m);
    std::vector<double> ax(m, 1.0), w(m);
    std::vector<int> mark(m);
    for (int i = 0; i < m; ++i) ai[i] = i;
    spktest::TestPool pool;
    int nnz = -7, *zp = nullptr, *zi = nullptr;
    double* zx = nullptr;
    EXPECT_EQ(spk_csc_times_transpose(1, m, ap.data(), ai.data(), ax.data(), &nnz, &zp, &zi, &zx, w.data(), mark.data(),
                                      pool.pool()),
              LA_NO_MEMORY);
    // The refusal leaves nnz at its sentinel. Only one block was requested, and it was given back.
    EXPECT_EQ(nnz, -7);
    EXPECT_EQ(pool.requests.size(), 1u);
    EXPECT_EQ(pool.live, 0);
}

namespace {

using Entry = std::tuple<int, int, double>;  // column, row, value

// Flattens a compressed-column result into sorted (column, row, value) triples, so two results
// compare equal whatever their row order within a column. Repeated rows stay as separate triples.
std::vector<Entry> entries(const std::vector<int>& p, const int* i, const double* x) {
    std::vector<Entry> e;
    for (size_t j = 0; j + 1 < p.size(); ++j)
        for (int k = p[j]; k < p[j + 1]; ++k) e.emplace_back(static_cast<int>(j), i[k], x[k]);
    std::sort(e.begin(), e.end());
    return e;
}

}  // namespace

TEST(CscAdd, MatchesCsAddAsSortedSets) {
    for (int seed = 0; seed < 5; ++seed) {
        const int m = 10, n = 8;
        const Csc a = spktest::random_csc(m, n, 600 + seed, {0.3, true, 0.0, 0.1});
        const Csc b = spktest::random_csc(m, n, 700 + seed, {0.3, true, 0.0, 0.1});
        spktest::TestPool pool;
        // zp is the caller's array of n + 1 pointers. Only zi and zx come from the pool, as two
        // blocks freed separately below.
        std::vector<int> zp(n + 1), mark(m, -1);
        std::vector<double> w(m);
        int* zi = nullptr;
        double* zx = nullptr;
        // Two calls in a row with the same markers: the first leaves them -1.
        for (int call = 0; call < 2; ++call) {
            ASSERT_EQ(spk_csc_add(n, 1.5, -0.5, a.p.data(), a.i.data(), a.x.data(), b.p.data(), b.i.data(), b.x.data(),
                                  pool.pool(), zp.data(), &zi, &zx, mark.data(), w.data()),
                      LA_OK);
            for (int v : mark) EXPECT_EQ(v, -1);
            cs_di av = spktest::view(a), bv = spktest::view(b);
            // Reference with alpha 1.5 and beta -0.5. Tuple equality compares each value exactly
            // at its (column, row).
            cs_di* c = cs_di_add(&av, &bv, 1.5, -0.5);
            const Csc ref = spktest::from_cs(c);
            cs_di_spfree(c);
            EXPECT_EQ(entries(zp, zi, zx), entries(ref.p, ref.i.data(), ref.x.data()));
            pool.pool()->qxPoolFree(pool.pool(), zx);
            pool.pool()->qxPoolFree(pool.pool(), zi);
        }
        EXPECT_EQ(pool.live, 0);
    }
}

// A row repeated within a column of A adds up (in storage order) and is
// listed once, as CXSparse's cs_add has it: {1, 2} in one column plus an
// empty B is 3, once. Against cs_add on random operands with repeats in both:
// each (column, row) once, except that later occurrences of a row in B stay
// separate entries; summed in the result's order they give cs_add's value bit
// for bit (both add A's entries, then B's, in storage order).
TEST(CscAdd, RepeatedRowsOfAAddUpLikeCsAdd) {
    {
        // A is one column holding row 0 twice. B is one empty column, which lets its index and
        // value arrays be null.
        const std::vector<int> ap = {0, 2}, ai = {0, 0}, bp = {0, 0};
        const std::vector<double> ax = {1.0, 2.0};
        spktest::TestPool pool;
        std::vector<int> zp(2), mark(1, -1);
        std::vector<double> w(1);
        int* zi = nullptr;
        double* zx = nullptr;
        ASSERT_EQ(spk_csc_add(1, 1.0, 1.0, ap.data(), ai.data(), ax.data(), bp.data(), nullptr, nullptr, pool.pool(),
                              zp.data(), &zi, &zx, mark.data(), w.data()),
                  LA_OK);
        EXPECT_EQ(zp, (std::vector<int>{0, 1}));
        EXPECT_EQ(zi[0], 0);
        EXPECT_EQ(zx[0], 3.0);
        pool.pool()->qxPoolFree(pool.pool(), zx);
        pool.pool()->qxPoolFree(pool.pool(), zi);
    }
    // 28 seeds of 9 by 7 operands with repeated rows in both.
    for (int seed = 0; seed < 28; ++seed) {
        SCOPED_TRACE(seed);
        const int m = 9, n = 7;
        const Csc a = spktest::random_csc(m, n, 800 + seed, {0.35, true, 0.5, 0.1});
        const Csc b = spktest::random_csc(m, n, 900 + seed, {0.35, true, 0.5, 0.1});
        spktest::TestPool pool;
        std::vector<int> zp(n + 1), mark(m, -1);
        std::vector<double> w(m);
        int* zi = nullptr;
        double* zx = nullptr;
        ASSERT_EQ(spk_csc_add(n, 1.5, -0.75, a.p.data(), a.i.data(), a.x.data(), b.p.data(), b.i.data(), b.x.data(),
                              pool.pool(), zp.data(), &zi, &zx, mark.data(), w.data()),
                  LA_OK);
        for (int v : mark) EXPECT_EQ(v, -1);  // repeated rows leave no marker behind either
        cs_di av = spktest::view(a), bv = spktest::view(b);
        cs_di* c = cs_di_add(&av, &bv, 1.5, -0.75);
        const Csc ref = spktest::from_cs(c);
        cs_di_spfree(c);
        for (int j = 0; j < n; ++j) {
            std::map<int, double> ours, theirs;
            std::map<int, int> listed, in_b;
            // Our column's entries are summed per row in result order and counted. This gives both
            // the value to compare and how often the row was listed.
            for (int k = zp[j]; k < zp[j + 1]; ++k) {
                auto [it, fresh] = ours.emplace(zi[k], zx[k]);
                if (!fresh) it->second = it->second + zx[k];
                ++listed[zi[k]];
            }
            for (int k = b.p[j]; k < b.p[j + 1]; ++k) ++in_b[b.i[k]];
            for (int k = ref.p[j]; k < ref.p[j + 1]; ++k) theirs[ref.i[k]] = ref.x[k];
            ASSERT_EQ(ours.size(), theirs.size()) << "column " << j;
            for (const auto& [row, v] : theirs) {
                ASSERT_TRUE(ours.count(row)) << "column " << j << " row " << row;
                EXPECT_EQ(std::memcmp(&ours[row], &v, sizeof v), 0) << "column " << j << " row " << row;
                // A row present three times in B's column must be listed three times; a row found
                // only in A, once. memcmp compares the summed values byte for byte, so NaN and
                // signed zeros must match exactly.
                EXPECT_EQ(listed[row], std::max(1, in_b[row])) << "column " << j << " row " << row;
            }
        }
        pool.pool()->qxPoolFree(pool.pool(), zx);
        pool.pool()->qxPoolFree(pool.pool(), zi);
    }
}

TEST(CscAdd, MergingRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Column 0: A rows {0, 1}, B rows {1, 0, 1}: row 1 merges (cancels), row 0
    // merges, the second row 1 of B stays separate. Column 1: NaN sum kept.
    const std::vector<int> ap = {0, 2, 3}, ai = {0, 1, 2}, bp = {0, 3, 4}, bi = {1, 0, 1, 2};
    const std::vector<double> ax = {1.0, 2.0, nan}, bx = {-2.0, 3.0, 4.0, 1.0};
    spktest::TestPool pool;
    std::vector<int> zp(3), mark(3, -1);
    std::vector<double> w(3);
    int* zi = nullptr;
    double* zx = nullptr;
    ASSERT_EQ(spk_csc_add(2, 1.0, 1.0, ap.data(), ai.data(), ax.data(), bp.data(), bi.data(), bx.data(), pool.pool(),
                          zp.data(), &zi, &zx, mark.data(), w.data()),
              LA_OK);
    // Column 0 keeps two entries and column 1 keeps one.
    EXPECT_EQ(zp, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(std::vector<int>(zi, zi + 3), (std::vector<int>{0, 1, 2}));
    // Row 0 of column 0 is 1.0 from A plus 3.0 from B.
    EXPECT_EQ(zx[0], 4.0);
    EXPECT_EQ(zx[1], 4.0);
    // NaN from A plus 1.0 from B stays NaN and stays in the pattern.
    EXPECT_TRUE(std::isnan(zx[2]));
    // Shrunk from 7 entries to 3.
    EXPECT_EQ(pool.requests, (std::vector<uint64_t>{56, 28, 24, 12}));
    pool.pool()->qxPoolFree(pool.pool(), zx);
    pool.pool()->qxPoolFree(pool.pool(), zi);

    // alpha = 0 keeps A's pattern with zero values.
    const std::vector<int> ep = {0, 0, 0};
    // B has no entries and null arrays. The temporary value vector lives until the end of the full
    // expression, which covers the call.
    ASSERT_EQ(spk_csc_add(2, 0.0, 1.0, ap.data(), ai.data(), std::vector<double>{1.0, 2.0, 3.0}.data(), ep.data(),
                          nullptr, nullptr, pool.pool(), zp.data(), &zi, &zx, mark.data(), w.data()),
              LA_OK);
    EXPECT_EQ(zp, (std::vector<int>{0, 2, 3}));
    for (int q = 0; q < 3; ++q) EXPECT_EQ(zx[q], 0.0);
    pool.pool()->qxPoolFree(pool.pool(), zx);
    pool.pool()->qxPoolFree(pool.pool(), zi);

    // Both empty: zero-byte blocks, Zp[0] = 0.
    spktest::TestPool empty;
    // With n = 0 both requests are zero bytes, yet zp0[0] is still written over its -7.
    std::vector<int> zp0(1, -7);
    const std::vector<int> p0 = {0};
    ASSERT_EQ(spk_csc_add(0, 1.0, 1.0, p0.data(), nullptr, nullptr, p0.data(), nullptr, nullptr, empty.pool(), zp0.data(),
                          &zi, &zx, mark.data(), w.data()),
              LA_OK);
    EXPECT_EQ(zp0[0], 0);
    EXPECT_EQ(empty.requests, (std::vector<uint64_t>{0, 0}));
    empty.pool()->qxPoolFree(empty.pool(), zx);
    empty.pool()->qxPoolFree(empty.pool(), zi);
}

TEST(CscAdd, SizeLimitAndRefusal) {
    // Pointer totals whose 32-bit sum wraps negative: refused before any
    // request instead of sizing a short block.
    const std::vector<int> big = {0, 1073741825};
    spktest::TestPool pool;
    std::vector<int> zp(4, -7), mark(1, -1);
    std::vector<double> w(1);
    int* zi = nullptr;
    double* zx = nullptr;
    // Each operand claims 1073741825 entries, and 2 * 1073741825 = 2147483650 exceeds 2147483647.
    EXPECT_EQ(spk_csc_add(1, 1.0, 1.0, big.data(), nullptr, nullptr, big.data(), nullptr, nullptr, pool.pool(), zp.data(),
                          &zi, &zx, mark.data(), w.data()),
              LA_NO_MEMORY);
    EXPECT_TRUE(pool.requests.empty());
    // zp is left untouched by this refusal.
    EXPECT_EQ(zp[0], -7);
    const Csc a = spktest::random_csc(4, 3, 1, {0.5, false, 0.0, 0.0});
    // a is 4 by 3 and is added to itself. Refusing request 1 or 2 still records two requests and
    // leaves none live.
    for (int refuse : {1, 2}) {
        spktest::TestPool p;
        p.refuse_at = refuse;
        EXPECT_EQ(spk_csc_add(3, 1.0, 1.0, a.p.data(), a.i.data(), a.x.data(), a.p.data(), a.i.data(), a.x.data(), p.pool(),
                              zp.data(), &zi, &zx, mark.data(), w.data()),
                  LA_NO_MEMORY);
        EXPECT_EQ(p.live, 0);
        EXPECT_EQ(p.requests.size(), 2u);
    }
    // A refused shrink keeps the larger blocks and succeeds.
    spktest::TestPool shrink;
    // Request 3 is the first shrink. Although it is refused, the call keeps its larger blocks and
    // returns LA_OK.
    shrink.refuse_at = 3;
    std::vector<int> mark4(4, -1);
    std::vector<double> w4(4);
    // A + A merges every row: half the entries, a shrink the pool refuses.
    ASSERT_EQ(spk_csc_add(3, 1.0, 1.0, a.p.data(), a.i.data(), a.x.data(), a.p.data(), a.i.data(), a.x.data(),
                          shrink.pool(), zp.data(), &zi, &zx, mark4.data(), w4.data()),
              LA_OK);
    // Every row merges with its copy, so the result has nnz(A) entries out of a 2 * nnz(A) sizing.
    // Each value is 2 * x, in A's order.
    EXPECT_EQ(zp[3], a.nnz());
    EXPECT_EQ(shrink.requests.size(), 4u);
    for (int q = 0; q < a.nnz(); ++q) EXPECT_EQ(zx[q], 2.0 * a.x[q]);
    shrink.pool()->qxPoolFree(shrink.pool(), zx);
    shrink.pool()->qxPoolFree(shrink.pool(), zi);
    // Freeing zx and zi leaves nothing live, so the refused shrink lost no block.
    EXPECT_EQ(shrink.live, 0);
}
