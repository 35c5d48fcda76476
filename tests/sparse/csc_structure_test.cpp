// Transposes, 1-norm, symmetric pattern and submatrix against CXSparse
// (cs_transpose and cs_norm are bit-identical oracles), plain loops and set
// comparisons.
#include "sparse/csc_structure.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "common/bits.h"
#include "common/table.h"
#include "qxvela/codes.h"
#include "tests/sparse/csc_test_util.h"

using spktest::Csc;

namespace {

// The output arrays start at -7 so that a slot the transpose leaves unwritten breaks the validity
// check or a comparison.
Csc transpose(const Csc& a, int copy, char side, const double* s) {
    Csc t;
    t.m = a.n;
    t.n = a.m;
    // An m x n matrix transposes to m columns, so it needs m+1 pointers.
    t.p.assign(a.m + 1, -7);
    t.i.assign(a.nnz(), -7);
    t.x.assign(a.nnz(), 0.0);
    spk_csc_transpose(a.m, a.n, a.p.data(), a.i.data(), a.x.data(), copy, side, s, t.p.data(), t.i.data(), t.x.data());
    EXPECT_TRUE(spktest::valid_csc(t.m, t.n, t.p.data(), t.i.data()));
    return t;
}

struct Shape {
    int m, n;
    double density, duplicates, empty_cols;
};

// The shapes cover empty dimensions, a single row and a single column, repeated entries and empty
// columns.
const Shape kShapes[] = {{0, 0, 0.3, 0, 0}, {0, 4, 0.3, 0, 0},   {5, 0, 0.3, 0, 0},    {1, 6, 0.5, 0, 0},
                         {6, 1, 0.5, 0, 0}, {7, 9, 0.4, 0.3, 0.3}, {30, 20, 0.2, 0.1, 0.1}, {50, 60, 0.05, 0, 0.2}};

}  // namespace

TEST(CscTranspose, CopyIsCsTransposeBitForBit) {
    for_each_case(kShapes, [](const Shape& s) {
        spktest::GenOptions o{s.density, true, s.duplicates, s.empty_cols};
        Csc a = spktest::random_csc(s.m, s.n, 10 + s.m * 3 + s.n, o);
        // A -0.0 first value checks that the sign bit is copied; same_bits compares bytes, so +0.0
        // would not pass for it.
        if (!a.x.empty()) a.x[0] = -0.0;
        const Csc ours = transpose(a, 1, 'R', nullptr);
        cs_di av = spktest::view(a);
        cs_di* ref = cs_di_transpose(&av, 1);
        const Csc r = spktest::from_cs(ref);
        cs_di_spfree(ref);
        EXPECT_EQ(ours.p, r.p);
        EXPECT_EQ(ours.i, r.i);
        EXPECT_TRUE(spktest::same_bits(ours.x, r.x));

        Csc pattern;
        pattern.p.assign(a.m + 1, -7);
        pattern.i.assign(a.nnz(), -7);
        // The pattern-only transpose must give the same pointers and rows as the value transpose.
        spk_csc_pattern_transpose(a.m, a.n, a.p.data(), a.i.data(), pattern.p.data(), pattern.i.data());
        EXPECT_EQ(pattern.p, r.p);
        EXPECT_EQ(pattern.i, r.i);

        // Transposing twice sorts the rows of every column, duplicates kept.
        const Csc back = transpose(ours, 1, 'R', nullptr);
        // The twice-transposed matrix must have A's pointers, and each column must hold A's rows
        // in ascending order, repeats included.
        EXPECT_EQ(back.p, a.p);
        for (int j = 0; j < a.n; ++j) {
            std::vector<int> rows(a.i.begin() + a.p[j], a.i.begin() + a.p[j + 1]);
            std::sort(rows.begin(), rows.end());
            EXPECT_TRUE(std::equal(rows.begin(), rows.end(), back.i.begin() + a.p[j]));
        }
    });
}

TEST(CscTranspose, ScaledByRowsOrColumns) {
    const Csc a = spktest::random_csc(8, 5, 3, {0.5, true, 0.2, 0.0});
    std::vector<double> rs(8), cs(5);
    for (int i = 0; i < 8; ++i) rs[i] = 1.5 + i;
    for (int j = 0; j < 5; ++j) cs[j] = -0.5 - j;
    const Csc plain = transpose(a, 1, 'R', nullptr);
    // Only uppercase 'R' scales by columns; 'L', 'X' and lowercase 'r' all scale by rows, as the
    // expectation below assumes.
    for (char side : {'L', 'X', 'R', 'r'}) {
        const bool by_columns = side == 'R';
        // copy=0 with a scale vector: rs has one entry per row of A, and cs has one per column.
        const Csc t = transpose(a, 0, side, by_columns ? cs.data() : rs.data());
        ASSERT_EQ(t.i, plain.i);
        for (int row = 0; row < a.m; ++row)
            for (int k = t.p[row]; k < t.p[row + 1]; ++k) {
                // In the transpose, the loop's row is an original row and t.i[k] is an original
                // column, so column scaling uses cs[t.i[k]] and row scaling uses rs[row].
                const double expect = by_columns ? plain.x[k] * cs[t.i[k]] : rs[row] * plain.x[k];
                EXPECT_TRUE(SameBits(t.x[k], expect)) << side << " " << k;
            }
    }
}

// One row and three columns: column 0 stores row 0 twice and column 1 is empty. The transpose is a
// single column whose entries name columns 0, 0 and 2, with the repeats kept in order.
TEST(CscTranspose, SingleRowAndRepeatedEntries) {
    Csc a;
    a.m = 1;
    a.n = 3;
    a.p = {0, 2, 2, 3};
    a.i = {0, 0, 0};
    a.x = {1.0, 2.0, 3.0};
    const Csc t = transpose(a, 1, 'R', nullptr);
    EXPECT_EQ(t.p, (std::vector<int>{0, 3}));
    EXPECT_EQ(t.i, (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(t.x, (std::vector<double>{1.0, 2.0, 3.0}));
}

// Pointers that do not start at 0: the entries before ap[0] are not part of
// the matrix, and the result has no unwritten slots.
TEST(CscTranspose, PointersNotStartingAtZero) {
    // The two entries before ap[0] name rows of the matrix: counted, they
    // would shift the result's starts and leave slots unwritten.
    const std::vector<int> ap = {2, 4, 5}, ai = {0, 1, 1, 0, 1};
    const std::vector<double> ax = {99.0, 99.0, 1.0, 2.0, 3.0};
    std::vector<int> cp(3, -7), ci(3, -7);
    std::vector<double> cx(3, -7.0);
    // Column 0 holds entries 2..3 (row 1 = 1.0, row 0 = 2.0) and column 1 holds entry 4 (row 1 =
    // 3.0); row 0 gets one entry and row 1 gets two, giving pointers 0, 1, 3.
    spk_csc_transpose(2, 2, ap.data(), ai.data(), ax.data(), 1, 'R', nullptr, cp.data(), ci.data(), cx.data());
    EXPECT_EQ(cp, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(ci, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(cx, (std::vector<double>{2.0, 1.0, 3.0}));
}

TEST(CscNorm1, MatchesCsNormAndKeepsNaN) {
    for_each_case(kShapes, [](const Shape& s) {
        const Csc a = spktest::random_csc(s.m, s.n, 40 + s.m, {s.density, true, s.duplicates, s.empty_cols});
        cs_di av = spktest::view(a);
        // cs_norm refuses a matrix without a value array (-1); ours is 0.0 then.
        EXPECT_TRUE(SameBits(spk_csc_norm1(a.n, a.p.data(), a.x.data()), a.nnz() > 0 ? cs_di_norm(&av) : 0.0));
    });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three columns of one entry each, then an empty fourth; the same pointers serve the
    // three-column call.
    const std::vector<int> p = {0, 1, 2, 3, 3};
    // Column sums 5, NaN, 1 (and an empty column): the NaN stays.
    EXPECT_TRUE(std::isnan(spk_csc_norm1(4, p.data(), std::vector<double>{-5.0, nan, 1.0}.data())));
    EXPECT_TRUE(std::isnan(spk_csc_norm1(3, p.data(), std::vector<double>{5.0, 1.0, nan}.data())));
    // With no columns the result is 0.0 and x is never read.
    EXPECT_EQ(spk_csc_norm1(0, p.data(), nullptr), 0.0);
    const std::vector<int> empty = {0, 0, 0};
    // Empty columns with a null x give +0.0, bit for bit.
    EXPECT_TRUE(SameBits(spk_csc_norm1(2, empty.data(), nullptr), 0.0));
}

TEST(CscSymmetricPattern, IsThePatternOfAPlusATransposeWithoutDiagonal) {
    for (int seed = 0; seed < 6; ++seed) {
        const int n = 3 + 5 * seed;
        const Csc a = spktest::random_csc(n, n, 60 + seed, {0.25, true, 0.2, 0.1});
        // Each off-diagonal entry lands in at most two columns, so 2*nnz (+1 for nnz=0) bounds ci;
        // tp, ti and mark are work arrays sized n+1, nnz+1 and n.
        std::vector<int> cp(n + 1, -7), ci(2 * a.nnz() + 1, -7), tp(n + 1), ti(a.nnz() + 1), mark(n);
        spk_csc_symmetric_pattern(n, a.p.data(), a.i.data(), cp.data(), ci.data(), tp.data(), ti.data(), mark.data());
        ASSERT_TRUE(spktest::valid_csc(n, n, cp.data(), ci.data()));
        for (int j = 0; j < n; ++j) {
            std::set<int> expect;
            // Column j must hold A's off-diagonal rows from column j plus every other column c
            // that stores row j, which is the pattern of A + A^T without the diagonal.
            for (int k = a.p[j]; k < a.p[j + 1]; ++k)
                if (a.i[k] != j) expect.insert(a.i[k]);
            for (int c = 0; c < n; ++c)
                for (int k = a.p[c]; k < a.p[c + 1]; ++k)
                    if (a.i[k] == j && c != j) expect.insert(c);
            const std::vector<int> got(ci.begin() + cp[j], ci.begin() + cp[j + 1]);
            EXPECT_EQ(std::set<int>(got.begin(), got.end()), expect) << j;
            // Set equality alone would hide a repeated row; equal sizes rule that out.
            EXPECT_EQ(got.size(), expect.size()) << "each row once";
            // A's own column first (first occurrences), then row j's columns ascending.
            std::vector<int> order;
            // Seeding seen with j keeps the diagonal out of the expected order.
            std::set<int> seen{j};
            for (int k = a.p[j]; k < a.p[j + 1]; ++k)
                if (seen.insert(a.i[k]).second) order.push_back(a.i[k]);
            for (int c = 0; c < n; ++c)
                for (int k = a.p[c]; k < a.p[c + 1]; ++k)
                    if (a.i[k] == j && seen.insert(c).second) order.push_back(c);
            EXPECT_EQ(got, order) << j;
        }
    }
    // A diagonal matrix gives n empty columns.
    const std::vector<int> p = {0, 1, 2, 3}, i = {0, 1, 2};
    std::vector<int> cp(4), ci(6), tp(4), ti(3), mark(3);
    spk_csc_symmetric_pattern(3, p.data(), i.data(), cp.data(), ci.data(), tp.data(), ti.data(), mark.data());
    // Every entry is diagonal, so all four pointers are zero.
    EXPECT_EQ(cp, (std::vector<int>{0, 0, 0, 0}));
}

TEST(CscSubmatrix, RangesAndCodes) {
    const Csc a = spktest::random_csc(10, 8, 77, {0.4, true, 0.1, 0.0});
    struct Case {
        int r0, r1, c0, c1, code;
    };
    // Bounds are half-open and clipped to the matrix: {-5,3} keeps rows 0..2 and {-9,40} keeps
    // everything. A range that is empty after clipping gives LA_EMPTY, including the reversed
    // {3,2} and the past-the-end {10,12} and {8,9}.
    static const Case kCases[] = {{-5, 3, 0, 8, LA_OK}, {0, 10, 0, 8, LA_OK}, {2, 7, 3, 6, LA_OK},
                                  {4, 4, 0, 8, LA_EMPTY}, {0, 10, -3, 0, LA_EMPTY}, {10, 12, 0, 8, LA_EMPTY},
                                  {0, 10, 8, 9, LA_EMPTY}, {3, 2, 0, 8, LA_EMPTY}, {-9, 40, -9, 40, LA_OK}};
    for_each_case(kCases, [&](const Case& c) {
        spktest::TestPool pool;
        std::vector<int> cp(12, -7);
        int* ci = nullptr;
        double* cx = nullptr;
        const int rc = spk_csc_submatrix(a.m, a.n, c.r0, c.r1, c.c0, c.c1, a.p.data(), a.i.data(), a.x.data(),
                                         pool.pool(), cp.data(), &ci, &cx);
        ASSERT_EQ(rc, c.code);
        // An empty range asks the pool for nothing and leaves cp and ci untouched.
        if (rc != LA_OK) {
            EXPECT_TRUE(pool.requests.empty());
            EXPECT_EQ(ci, nullptr);
            EXPECT_EQ(cp[0], -7);
            return;
        }
        // Reference: clip the bounds, then copy every entry with r0 <= row < r1 from columns
        // c0..c1-1, shifting each row down by r0.
        const int r0 = std::max(c.r0, 0), r1 = std::min(c.r1, a.m), c0 = std::max(c.c0, 0), c1 = std::min(c.c1, a.n);
        std::vector<int> ei, ep{0};
        std::vector<double> ex;
        for (int j = c0; j < c1; ++j) {
            for (int k = a.p[j]; k < a.p[j + 1]; ++k)
                if (a.i[k] >= r0 && a.i[k] < r1) {
                    ei.push_back(a.i[k] - r0);
                    ex.push_back(a.x[k]);
                }
            ep.push_back(static_cast<int>(ei.size()));
        }
        const int f = ep.back();
        // One block of 12 bytes per kept entry: 8 for the value and 4 for the row index.
        ASSERT_EQ(pool.requests, (std::vector<uint64_t>{12u * f}));
        EXPECT_EQ(std::vector<int>(cp.begin(), cp.begin() + (c1 - c0 + 1)), ep);
        EXPECT_EQ(std::vector<int>(ci, ci + f), ei);
        EXPECT_TRUE(spktest::same_bits(std::vector<double>(cx, cx + f), ex));
        // The row indices follow the f values in the same block, so freeing cx returns everything,
        // as the live count confirms.
        EXPECT_EQ(reinterpret_cast<char*>(ci), reinterpret_cast<char*>(cx) + 8 * f);
        pool.pool()->qxPoolFree(pool.pool(), cx);
        EXPECT_EQ(pool.live, 0);
    });
}

TEST(CscSubmatrix, RefusedAndOversizedBlocks) {
    const Csc a = spktest::random_csc(6, 6, 5, {0.6, false, 0.0, 0.0});
    spktest::TestPool refusing;
    refusing.refuse_at = 1;
    std::vector<int> cp(7, -7);
    int* ci = nullptr;
    double* cx = nullptr;
    EXPECT_EQ(spk_csc_submatrix(6, 6, 0, 6, 0, 6, a.p.data(), a.i.data(), a.x.data(), refusing.pool(), cp.data(), &ci,
                                &cx),
              LA_NO_MEMORY);
    // On refusal cp[0] keeps its -7 and cx stays null.
    EXPECT_EQ(cp[0], -7);
    EXPECT_EQ(cx, nullptr);

    // 178956971 entries need 2147483652 bytes, just above the limit: refused
    // before the pool is asked. The row indices are untouched zero pages.
    const int f = 178956971;
    const size_t bytes = static_cast<size_t>(f) * sizeof(int);
    // An anonymous private mapping reads as zeros and MAP_NORESERVE avoids committing memory, so
    // all f row indices are 0 and fall inside the one-row range; x can be null because the size is
    // refused before any value is read.
    void* rows = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(rows, MAP_FAILED);
    const int ap[2] = {0, f};
    spktest::TestPool pool;
    EXPECT_EQ(spk_csc_submatrix(1, 1, 0, 1, 0, 1, ap, static_cast<const int*>(rows), nullptr, pool.pool(), cp.data(),
                                &ci, &cx),
              LA_NO_MEMORY);
    // The oversized count is refused without any pool request.
    EXPECT_TRUE(pool.requests.empty());
    munmap(rows, bytes);
}
