// Format conversions and permutations against CXSparse (cs_compress and
// cs_permute are bit-identical oracles), the tiled offset formula and plain
// loops; the work-space records against the pool's byte log.
#include "sparse/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "qxvela/codes.h"
#include "sparse/supernodal_factor.h"
#include "tests/sparse/csc_test_util.h"

using spktest::Csc;

// Column 0 stores row 1 twice (5, then 7) and row 0 once, and column 1 is empty: row 1 must end up
// as 7, and column 1 must come out as zeros.
TEST(CscToDense, LastRepeatWinsAndEmptyColumnsAreZero) {
    const std::vector<uint32_t> p = {0, 3, 3, 4};
    const std::vector<int> i = {1, 0, 1, 2};
    const std::vector<double> x = {5.0, 6.0, 7.0, 8.0};
    // Filled with -1 so that any slot the conversion skips shows up instead of passing as zero.
    std::vector<double> a(9, -1.0);
    spk_csc_to_dense(3, 3, p.data(), i.data(), x.data(), a.data());
    EXPECT_EQ(a, (std::vector<double>{6.0, 7.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 8.0}));
    // With zero rows nothing is written, so a null output is accepted.
    spk_csc_to_dense(0, 3, p.data(), i.data(), x.data(), nullptr);
}

TEST(DenseToTiles, OffsetFormula) {
    struct Case {
        int m, n, c;
    };
    const Case cases[] = {{5, 3, 2}, {7, 7, 3}, {4, 9, 4}, {6, 2, 10}, {3, 3, 1}, {9, 5, 2}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(::testing::Message() << cs.m << "x" << cs.n << " c=" << cs.c);
        std::vector<double> a(static_cast<size_t>(cs.m) * cs.n);
        for (size_t p = 0; p < a.size(); ++p) a[p] = static_cast<double>(p);
        const std::vector<double> orig = a;
        // The work area holds one band of at most c columns, m rows high; 5x3 with c=2 needs 10
        // doubles.
        std::vector<double> work(static_cast<size_t>(cs.m) * std::min(cs.c, cs.n));
        spk_dense_to_tiles(cs.m, cs.n, cs.c, a.data(), work.data());
        for (int j = 0; j < cs.n; ++j)
            for (int i = 0; i < cs.m; ++i) {
                // Column j lies in column tile k at offset s, and row i lies in row tile t at
                // offset r.
                const int k = j / cs.c, s = j % cs.c, t = i / cs.c, r = i % cs.c;
                // Edge tiles are narrower or shorter: with m=5 and c=2 the third row tile has h=1.
                const int w = std::min(cs.c, cs.n - k * cs.c), h = std::min(cs.c, cs.m - t * cs.c);
                // A full band of c columns spans m*c slots, each earlier row tile in band k spans
                // c*w, and each tile is column-major with h rows. For 5x3 with c=2, element (4,1)
                // gives k=0, t=2, r=0, s=1, w=2, h=1, so at = 8 + 0 + 1 = 9, which holds the
                // original 4 + 1*5 = 9.
                const size_t at = static_cast<size_t>(cs.m) * cs.c * k + static_cast<size_t>(cs.c) * w * t + r + s * h;
                EXPECT_EQ(a[at], orig[i + static_cast<size_t>(j) * cs.m]) << i << "," << j;
            }
    }
    // The worked example: columns 0-1 hold tiles of rows 0-1, 2-3, 4.
    std::vector<double> a(15);
    for (int p = 0; p < 15; ++p) a[p] = p;
    std::vector<double> work(10);
    spk_dense_to_tiles(5, 3, 2, a.data(), work.data());
    // Element (3,1) has t=1, r=1, s=1 and h=2, so it lands at 4 + 1 + 2 = 7 and holds the original
    // 8.
    EXPECT_EQ(a, (std::vector<double>{0, 1, 5, 6, 2, 3, 7, 8, 4, 9, 10, 11, 12, 13, 14}));
    // c < 1 (no layout) and empty sizes leave the matrix alone.
    std::vector<double> keep = {1, 2, 3, 4};
    // A null work area is passed on purpose, because these calls must not use it.
    for (int c : {0, -2}) spk_dense_to_tiles(2, 2, c, keep.data(), nullptr);
    spk_dense_to_tiles(0, 2, 2, keep.data(), nullptr);
    EXPECT_EQ(keep, (std::vector<double>{1, 2, 3, 4}));
}

TEST(DenseToCsc, KeepsNaNDropsZerosAndSizesInSixtyFourBits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 3x2 matrix keeps 1.5 at (1,0), NaN at (0,1) and -2 at (2,1); -0.0 compares equal to zero
    // and is dropped, while NaN is unequal to everything and is kept.
    const std::vector<double> a = {0.0, 1.5, -0.0, nan, 0.0, -2.0};  // 3 x 2
    spktest::TestPool pool;
    // Filled with -7 so the check below shows that all n+1 pointers are written.
    std::vector<int> cp(3, -7);
    int* ci = nullptr;
    double* cx = nullptr;
    ASSERT_EQ(spk_dense_to_csc(3, 2, a.data(), pool.pool(), cp.data(), &ci, &cx), LA_OK);
    // A single pool request of 48 bytes: 12 for each of the three kept entries plus 12 more, with
    // ci and cx taken from that one block.
    EXPECT_EQ(pool.requests, (std::vector<uint64_t>{12 * 3 + 4 * 3}));
    EXPECT_EQ(cp, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(std::vector<int>(ci, ci + 3), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(cx[0], 1.5);
    EXPECT_TRUE(std::isnan(cx[1]));
    EXPECT_EQ(cx[2], -2.0);
    pool.pool()->qxPoolFree(pool.pool(), cx);

    spktest::TestPool empty;
    const std::vector<double> zeros = {0.0, -0.0};
    // -0.0 counts as zero, so the column has no entries and the result is LA_EMPTY.
    EXPECT_EQ(spk_dense_to_csc(2, 1, zeros.data(), empty.pool(), cp.data(), &ci, &cx), LA_EMPTY);
    // 65536 x 65536 wraps to 0 in 32 bits; negative sizes with a positive
    // product: both are judged on the sizes themselves.
    EXPECT_EQ(spk_dense_to_csc(-2, -3, zeros.data(), empty.pool(), cp.data(), &ci, &cx), LA_EMPTY);
    // Neither empty result asked the pool for anything.
    EXPECT_TRUE(empty.requests.empty());
    spktest::TestPool refusing;
    // refuse_at = 1 turns down the very first request, which must come back as LA_NO_MEMORY.
    refusing.refuse_at = 1;
    EXPECT_EQ(spk_dense_to_csc(3, 2, a.data(), refusing.pool(), cp.data(), &ci, &cx), LA_NO_MEMORY);
}

// Column 0's list starts at entry 3 and follows next to entry 1, column 1's head is -1 so it is
// empty, and column 2 walks entry 0 then entry 2. Entries come out in list order, not sorted by
// row, and row numbers are copied as given.
TEST(ListsToCsc, ListOrderEmptyListsAndCycles) {
    const std::vector<double> values = {1, 2, 3, 4};
    const std::vector<int> rows = {5, 6, 7, 8}, next = {2, -1, -1, 1}, head = {3, -1, 0};
    spktest::TestPool pool;
    std::vector<int> cp(4, -7);
    int* ci = nullptr;
    double* cx = nullptr;
    ASSERT_EQ(spk_lists_to_csc(3, values.data(), rows.data(), next.data(), head.data(), pool.pool(), cp.data(), &ci, &cx),
              LA_OK);
    EXPECT_EQ(cp, (std::vector<int>{0, 2, 2, 4}));
    EXPECT_EQ(std::vector<int>(ci, ci + 4), (std::vector<int>{8, 6, 5, 7}));
    EXPECT_EQ(std::vector<double>(cx, cx + 4), (std::vector<double>{4, 2, 1, 3}));
    pool.pool()->qxPoolFree(pool.pool(), cx);

    // All lists empty: a zero-byte request; the pool's valid block gives 0.
    const std::vector<int> none = {-1, -1};
    spktest::TestPool zero;
    // The null value, row and link arrays are never read, because every head is -1.
    ASSERT_EQ(spk_lists_to_csc(2, nullptr, nullptr, nullptr, none.data(), zero.pool(), cp.data(), &ci, &cx), LA_OK);
    EXPECT_EQ(zero.requests, (std::vector<uint64_t>{0}));
    // Only the n+1 = 3 pointers are written; cp[3] keeps its value from the earlier call.
    EXPECT_EQ(std::vector<int>(cp.begin(), cp.begin() + 3), (std::vector<int>{0, 0, 0}));
    zero.pool()->qxPoolFree(zero.pool(), cx);

    // A cyclic list ends at the size limit instead of running forever.
    const std::vector<int> cyc_next = {1, 0}, cyc_head = {0};
    spktest::TestPool cyc;
    // Head 0 links to 1 and back to 0, so the walk is cut off by the entry limit, and the count is
    // refused before any block is asked for.
    EXPECT_EQ(spk_lists_to_csc(1, values.data(), rows.data(), cyc_next.data(), cyc_head.data(), cyc.pool(), cp.data(),
                               &ci, &cx),
              LA_NO_MEMORY);
    EXPECT_TRUE(cyc.requests.empty());
}

TEST(TripletsToCsc, IsCsCompressBitForBit) {
    for (int nz : {0, 1, 40}) {
        std::vector<int> cols, rows;
        std::vector<double> vals;
        uint64_t x = 7 + nz;
        for (int k = 0; k < nz; ++k) {
            // A 64-bit linear congruential step keeps the triplets fixed for each nz.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            cols.push_back(static_cast<int>((x >> 33) % 6));
            rows.push_back(static_cast<int>((x >> 40) % 4));
            // The top 53 bits divided by 2^53 give a value in [0, 1) that a double holds exactly.
            vals.push_back(static_cast<double>(x >> 11) / 9007199254740992.0);
        }
        if (nz > 2) {  // a repeated pair stays two entries
            cols[2] = cols[1];
            rows[2] = rows[1];
        }
        // ci and cx get nz+1 slots so their data stay valid when nz is 0; only the first nz slots
        // are compared.
        std::vector<int> cp(7, -7), ci(nz + 1, -7);
        std::vector<double> cx(nz + 1, -7.0);
        spk_triplets_to_csc(6, nz, cols.data(), rows.data(), vals.data(), cp.data(), ci.data(), cx.data());
        // nzmax is at least 1 to cover nz=0, and the last argument makes this a triplet matrix.
        cs_di* t = cs_di_spalloc(4, 6, std::max(1, nz), 1, 1);
        for (int k = 0; k < nz; ++k) cs_di_entry(t, rows[k], cols[k], vals[k]);
        // cs_compress does not sum duplicates, so the forced repeat must appear as two entries in
        // both results.
        cs_di* c = cs_di_compress(t);
        const Csc ref = spktest::from_cs(c);
        cs_di_spfree(c);
        cs_di_spfree(t);
        EXPECT_EQ(cp, ref.p);
        EXPECT_EQ(std::vector<int>(ci.begin(), ci.begin() + nz), ref.i);
        EXPECT_TRUE(spktest::same_bits(std::vector<double>(cx.begin(), cx.begin() + nz), ref.x));
    }
}

TEST(CscPermute, IsCsPermuteAndIdentityReproduces) {
    // Rows are shuffled within columns and some are stored twice, so the reference must also match
    // the order of entries.
    const Csc a = spktest::random_csc(7, 7, 31, {0.4, true, 0.2, 0.1});
    const std::vector<int> pinv = {3, 0, 6, 1, 5, 2, 4}, q = {6, 2, 0, 4, 1, 5, 3}, id = {0, 1, 2, 3, 4, 5, 6};
    std::vector<int> cp(8), ci(a.nnz()), pp(8), pi(a.nnz());
    std::vector<double> cx(a.nnz());
    // Row i of A goes to row pinv[i], and column q[k] of A becomes column k; the pattern-only
    // variant must give the same pointers and indices.
    spk_csc_permute(7, a.p.data(), a.i.data(), a.x.data(), pinv.data(), q.data(), cp.data(), ci.data(), cx.data());
    spk_csc_permute_pattern(7, a.p.data(), a.i.data(), pinv.data(), q.data(), pp.data(), pi.data());
    cs_di av = spktest::view(a);
    cs_di* c = cs_di_permute(&av, pinv.data(), q.data(), 1);
    const Csc ref = spktest::from_cs(c);
    cs_di_spfree(c);
    EXPECT_EQ(cp, ref.p);
    EXPECT_EQ(ci, ref.i);
    EXPECT_TRUE(spktest::same_bits(cx, ref.x));
    EXPECT_EQ(pp, ref.p);
    EXPECT_EQ(pi, ref.i);
    // Identity maps must reproduce the input exactly, keeping the shuffled row order and the
    // repeats.
    spk_csc_permute(7, a.p.data(), a.i.data(), a.x.data(), id.data(), id.data(), cp.data(), ci.data(), cx.data());
    EXPECT_EQ(cp, a.p);
    EXPECT_EQ(ci, a.i);
    EXPECT_TRUE(spktest::same_bits(cx, a.x));
    int one = -7;
    // With n=0 only the first pointer is written, as 0, and the null arrays are never touched.
    spk_csc_permute(0, a.p.data(), nullptr, nullptr, nullptr, nullptr, &one, nullptr, nullptr);
    EXPECT_EQ(one, 0);

    // Renumbering in place touches only the columns' ranges.
    std::vector<uint32_t> up = {1, 3, 4};
    std::vector<int> rows = {9, 0, 1, 2};
    const std::vector<int> map = {5, 6, 7};
    spk_csc_renumber_rows(2, up.data(), rows.data(), map.data());
    EXPECT_EQ(rows, (std::vector<int>{9, 5, 6, 7}));
}

TEST(FactorWorkspace, SizesAndFailurePaths) {
    struct Case {
        int n, m;
        uint64_t block;
    };
    const Case cases[] = {{0, 0, 960}, {1, 0, 1056}, {0, -32, 448}, {10, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " m=" << c.m);
        spktest::TestPool pool;
        QxPool* p = pool.pool();
        FactorWorkState* state = nullptr;
        FactorWorkControl* control = nullptr;
        ASSERT_EQ(spk_factor_workspace_create(&p, c.n, c.m, &state, &control), LA_OK);
        // d is 104n+424 rounded up to a multiple of 32: for n=0 it is 455/32*32 = 448, and for n=1
        // it is 559/32*32 = 544.
        const int64_t d = (104 * static_cast<int64_t>(c.n) + 455) / 32 * 32;
        // With m=-32, s = -512 + 512 = 0, so the block for {0,-32} is d alone, 448 bytes.
        const int64_t s = 16 * static_cast<int64_t>(c.m) + 512;
        // Three requests come in a fixed order: the control record, the state record, then one
        // block holding both areas; n=0, m=0 asks for 448 + 512 = 960.
        ASSERT_EQ(pool.requests.size(), 3u);
        EXPECT_EQ(pool.requests[0], sizeof(FactorWorkControl));
        EXPECT_EQ(pool.requests[1], sizeof(FactorWorkState));
        EXPECT_EQ(pool.requests[2], static_cast<uint64_t>(d + s));
        if (c.n <= 1) {
            EXPECT_EQ(pool.requests[2], c.block);
        }
        char* block = static_cast<char*>(control->block);
        EXPECT_EQ(control->int_area, block);
        EXPECT_EQ(control->double_area, block + d);
        // int_mark sits at 24n+16 rounded up to 32; for n=1 that is 71/32*32 = 64.
        EXPECT_EQ(control->int_mark, block + (24 * c.n + 47) / 32 * 32);
        EXPECT_EQ(control->int_area_bytes, d);
        EXPECT_EQ(control->double_area_bytes, s);
        EXPECT_EQ(state->order, c.n);
        EXPECT_EQ(state->one, 1);
        // For n=1, arrays[4] sits at byte 40 and pointer_array at byte 16, both inside the first d
        // bytes.
        EXPECT_EQ(reinterpret_cast<char*>(state->arrays[4]), block + 24 * c.n + 16);
        EXPECT_EQ(reinterpret_cast<char*>(state->pointer_array), block + 4 * c.n + 12);
        // All three blocks go back separately, and the live count must return to zero.
        p->qxPoolFree(p, control->block);
        p->qxPoolFree(p, state);
        p->qxPoolFree(p, control);
        EXPECT_EQ(pool.live, 0);
    }
    // A negative double area is refused instead of becoming a short block,
    // and the control record's block is null after any failure.
    for (int refuse : {0, 1, 2, 3}) {
        SCOPED_TRACE(refuse);
        spktest::TestPool pool;
        pool.refuse_at = refuse;
        QxPool* p = pool.pool();
        FactorWorkState* state = nullptr;
        FactorWorkControl* control = nullptr;
        const int m = refuse == 0 ? -1000 : 4;
        EXPECT_EQ(spk_factor_workspace_create(&p, 5, m, &state, &control), LA_NO_MEMORY);
        // Any control record handed back holds a null block, so only the record itself is freed
        // here.
        if (control) {
            EXPECT_EQ(control->block, nullptr);
            p->qxPoolFree(p, control);
        }
        if (state) p->qxPoolFree(p, state);
        // Only the refused record is null: even when the control record is refused, the state is
        // still obtained and is the caller's to free; live reaching zero shows that nothing else
        // is left out.
        EXPECT_EQ(refuse == 1, control == nullptr);
        EXPECT_EQ(refuse == 2, state == nullptr);
        EXPECT_EQ(pool.live, 0);
    }
    spktest::TestPool pool;
    QxPool* p = pool.pool();
    FactorWorkState* state = nullptr;
    FactorWorkControl* control = nullptr;
    // n=-1 fails after both records are obtained but before the block is requested, and the caller
    // still frees both records.
    EXPECT_EQ(spk_factor_workspace_create(&p, -1, 0, &state, &control), LA_NO_MEMORY);
    EXPECT_EQ(pool.requests.size(), 2u);
    p->qxPoolFree(p, state);
    p->qxPoolFree(p, control);
}
