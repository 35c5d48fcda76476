// Negative and zero sizes at every entry point of the sparse kernels. A
// negative size (or a leading dimension shorter than a column) is checked
// before anything is read or written: routines with a status refuse it, the
// others return without writing. Every output array sits inside a guard band
// of sentinels, so a write before, inside or after it shows here as well as
// under AddressSanitizer. Zero sizes give what the routines document.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qxvela/codes.h"
#include "sparse/basis.h"
#include "sparse/conversions.h"
#include "sparse/csc_structure.h"
#include "sparse/dense_columns.h"
#include "sparse/eigen_check.h"
#include "sparse/matvec.h"
#include "sparse/sparse_dense_products.h"
#include "sparse/sparse_products.h"
#include "sparse/weighted_products.h"
#include "tests/sparse/csc_test_util.h"
#include "tests/sparse/guard_band.h"

namespace {

using GuardedD = spktest::Guarded<double>;
using GuardedI = spktest::Guarded<int>;

// Fills the guard bands and usable elements of every double output. Guarded compares bit for bit,
// so any value a routine stores that differs from -7.25, such as 0.0, shows up in written().
constexpr double kSentinelD = -7.25;
// Sentinel for int outputs. The spk_csc_add case fills its mark array with -1 instead, so that
// routine's marker starts as -1 there.
constexpr int kSentinelI = -77;

// A 2 x 2 matrix with one entry per column: columns of either kind of pointer.
const int kAp[] = {0, 1, 2};
// The same two column pointers as kAp, typed for the matvec routines that take 32-bit unsigned and
// 64-bit pointers.
const uint32_t kApU[] = {0, 1, 2};
const uint64_t kAp64[] = {0, 1, 2};
const int kAi[] = {0, 1};
const double kAx[] = {1.0, 2.0};
// Two empty columns: a routine that reads column extents through this sees no entries, so it never
// reaches kAi or kAx.
const int kEmptyP[] = {0, 0, 0};

// One entry point under one set of sizes. The name becomes part of the test's name, and run holds
// every expectation for that case.
struct SizeCase {
    const char* name;
    std::function<void()> run;
};

// Each closure builds its own pool and guarded arrays, so cases share no state and can run in any
// order. The loops capture their sizes by value into the closure.
std::vector<SizeCase> cases() {
    using spktest::TestPool;
    std::vector<SizeCase> c;

    // Products into new compressed columns: negative sizes are refused before
    // the pool is asked; zero columns give one pointer of 0 in 4 bytes.
    for (auto [m, n] : {std::pair{-1, 2}, {2, -1}, {-1, -1}, {0, 0}, {2, 0}}) {
        // The pairs cover each size negative alone, both negative, both zero, and zero columns
        // with rows.
        c.push_back({"spk_csc_times_csc", [m, n] {
                         TestPool pool;
                         GuardedD w(4, kSentinelD);
                         GuardedI mark(4, kSentinelI);
                         int* zp = nullptr;
                         int* zi = nullptr;
                         double* zx = nullptr;
                         // Both operands use the same 2 x 2 arrays. With n = 0 no column of the
                         // second operand is read.
                         const int rc = spk_csc_times_csc(m, n, kAp, kAi, kAx, kAp, kAi, kAx, &zp, &zi, &zx, w.data(),
                                                          mark.data(), pool.pool());
                         if (m < 0 || n < 0) {
                             EXPECT_EQ(rc, LA_NO_MEMORY);
                             EXPECT_TRUE(pool.requests.empty());
                             EXPECT_TRUE(w.untouched() && mark.untouched());
                             EXPECT_EQ(zx, nullptr);
                         } else {
                             ASSERT_EQ(rc, LA_OK);
                             // {0, 0} and {2, 0} both expect a single request of 4, so the request
                             // does not grow with the row count when there are no columns.
                             EXPECT_EQ(pool.requests, std::vector<uint64_t>{4});
                             EXPECT_EQ(zp[0], 0);
                             pool.pool()->qxPoolFree(pool.pool(), zx);
                         }
                     }});
    }
    // The lower variant takes a single order, so only -1 and 0 are tried.
    for (int n : {-1, 0}) {
        c.push_back({"spk_csc_times_csc_lower", [n] {
                         TestPool pool;
                         GuardedD w(4, kSentinelD);
                         GuardedI mark(4, kSentinelI);
                         int* zp = nullptr;
                         int* zi = nullptr;
                         double* zx = nullptr;
                         const int rc = spk_csc_times_csc_lower(n, kAp, kAi, kAx, kAp, kAi, kAx, &zp, &zi, &zx,
                                                                w.data(), mark.data(), pool.pool());
                         // The refusal is the same as in spk_csc_times_csc: no pool request and no
                         // workspace write. Here zx is not checked.
                         if (n < 0) {
                             EXPECT_EQ(rc, LA_NO_MEMORY);
                             EXPECT_TRUE(pool.requests.empty() && w.untouched() && mark.untouched());
                         } else {
                             ASSERT_EQ(rc, LA_OK);
                             EXPECT_EQ(zp[0], 0);
                             pool.pool()->qxPoolFree(pool.pool(), zx);
                         }
                     }});
    }
    // Pairs cover each size negative and two zero-column shapes, {0, 0} and {0, 2}.
    for (auto [n, m] : {std::pair{-1, 2}, {2, -1}, {0, 0}, {0, 2}}) {
        c.push_back({"spk_csc_times_transpose", [n, m] {
                         TestPool pool;
                         GuardedD w(4, kSentinelD);
                         GuardedI mark(4, kSentinelI);
                         // Starts at the int sentinel, so a refused call that wrote the count
                         // would show.
                         int nnz = kSentinelI;
                         int* zp = nullptr;
                         int* zi = nullptr;
                         double* zx = nullptr;
                         const int rc = spk_csc_times_transpose(n, m, kAp, kAi, kAx, &nnz, &zp, &zi, &zx, w.data(),
                                                                mark.data(), pool.pool());
                         if (n < 0 || m < 0) {
                             EXPECT_EQ(rc, LA_NO_MEMORY);
                             EXPECT_TRUE(pool.requests.empty() && w.untouched() && mark.untouched());
                             EXPECT_EQ(nnz, kSentinelI);
                         } else {
                             ASSERT_EQ(rc, LA_OK);
                             EXPECT_EQ(nnz, 0);
                             // The result has m + 1 pointers. With n = 0 there are no entries, so
                             // for {0, 2} the pointers zp[0], zp[1] and zp[2] must all be 0.
                             for (int j = 0; j <= m; ++j) EXPECT_EQ(zp[j], 0);
                             // Exactly one block is outstanding by the pool's count before it is
                             // returned on the next line.
                             EXPECT_EQ(pool.live, 1);
                             pool.pool()->qxPoolFree(pool.pool(), zx);
                         }
                     }});
    }
    // The output pointer array here belongs to the caller, so on refusal it must stay untouched.
    // Only the index and value arrays come from the pool.
    for (int n : {-2, -1, 0}) {
        c.push_back({"spk_csc_add", [n] {
                         TestPool pool;
                         GuardedD w(4, kSentinelD);
                         GuardedI mark(4, -1);
                         GuardedI zp(4, kSentinelI);
                         int* zi = nullptr;
                         double* zx = nullptr;
                         const int rc = spk_csc_add(n, 1.0, 1.0, kEmptyP, kAi, kAx, kEmptyP, kAi, kAx, pool.pool(),
                                                    zp.data(), &zi, &zx, mark.data(), w.data());
                         // -2 and -1 are both refused the same way. Neither asks the pool for
                         // anything, and zx stays null.
                         if (n < 0) {
                             EXPECT_EQ(rc, LA_NO_MEMORY);
                             EXPECT_TRUE(pool.requests.empty() && zp.untouched() && w.untouched());
                             EXPECT_EQ(zx, nullptr);
                         } else {
                             ASSERT_EQ(rc, LA_OK);
                             // Two requests of 0 bytes, presumably the index and value arrays of
                             // an empty result. Both pointers are then given back to the pool.
                             EXPECT_EQ(pool.requests, (std::vector<uint64_t>{0, 0}));
                             // written() counts from the start of the lower band, so kBand is
                             // zp[0]. Only that one element was written.
                             EXPECT_EQ(zp.written(), std::vector<size_t>{GuardedI::kBand});
                             EXPECT_EQ(zp[0], 0);
                             pool.pool()->qxPoolFree(pool.pool(), zx);
                             pool.pool()->qxPoolFree(pool.pool(), zi);
                         }
                     }});
    }

    // Transposes and patterns: nothing for a negative size; cp[0] = 0 (and
    // m + 1 zeros) for zero columns.
    for (auto [m, n] : {std::pair{-1, 2}, {2, -1}, {0, 0}, {2, 0}}) {
        c.push_back({"spk_csc_transpose", [m, n] {
                         GuardedI cp(4, kSentinelI), ci(4, kSentinelI);
                         GuardedD cx(4, kSentinelD);
                         spk_csc_transpose(m, n, kAp, kAi, kAx, 1, 'L', nullptr, cp.data(), ci.data(), cx.data());
                         if (m < 0 || n < 0) {
                             EXPECT_TRUE(cp.untouched() && ci.untouched() && cx.untouched());
                         } else {
                             // Exactly m + 1 positions are written: cp[0..m] and nothing past them
                             // inside the usable four.
                             EXPECT_EQ(cp.written().size(), static_cast<size_t>(m) + 1);
                             for (int i = 0; i <= m; ++i) EXPECT_EQ(cp[i], 0);
                             EXPECT_TRUE(ci.untouched() && cx.untouched());
                         }
                     }});
        // For the pattern transpose, only the count of written pointer positions is checked in the
        // zero case.
        c.push_back({"spk_csc_pattern_transpose", [m, n] {
                         GuardedI cp(4, kSentinelI), ci(4, kSentinelI);
                         spk_csc_pattern_transpose(m, n, kAp, kAi, cp.data(), ci.data());
                         if (m < 0 || n < 0) {
                             EXPECT_TRUE(cp.untouched() && ci.untouched());
                         } else {
                             EXPECT_EQ(cp.written().size(), static_cast<size_t>(m) + 1);
                         }
                     }});
    }
    for (int n : {-1, 0}) {
        // Builds a symmetric pattern with tp and ti as further arrays and mark as a marker array.
        // With n = -1 none of the five may change.
        c.push_back({"spk_csc_symmetric_pattern", [n] {
                         GuardedI cp(4, kSentinelI), ci(4, kSentinelI), tp(4, kSentinelI), ti(4, kSentinelI),
                             mark(4, kSentinelI);
                         spk_csc_symmetric_pattern(n, kAp, kAi, cp.data(), ci.data(), tp.data(), ti.data(),
                                                   mark.data());
                         if (n < 0) {
                             EXPECT_TRUE(cp.untouched() && ci.untouched() && tp.untouched() && ti.untouched() &&
                                         mark.untouched());
                         } else {
                             // With n = 0 only cp[0] is written. tp and ti are not checked in this
                             // branch.
                             EXPECT_EQ(cp.written(), std::vector<size_t>{GuardedI::kBand});
                             EXPECT_EQ(cp[0], 0);
                             EXPECT_TRUE(ci.untouched() && mark.untouched());
                         }
                     }});
    }
    // A negative column count returns 0.0 without reading the column pointers.
    c.push_back({"spk_csc_norm1", [] { EXPECT_EQ(spk_csc_norm1(-1, kAp, kAx), 0.0); }});
    // Every pair, including the zero sizes {0, 2} and {2, 0}, returns LA_EMPTY. Across all four
    // calls the pool is never asked and cp is never written.
    c.push_back({"spk_csc_submatrix", [] {
                     TestPool pool;
                     GuardedI cp(4, kSentinelI);
                     int* ci = nullptr;
                     double* cx = nullptr;
                     for (auto [m, n] : {std::pair{-1, 2}, {2, -1}, {0, 2}, {2, 0}}) {
                         EXPECT_EQ(spk_csc_submatrix(m, n, 0, 2, 0, 2, kAp, kAi, kAx, pool.pool(), cp.data(), &ci, &cx),
                                   LA_EMPTY);
                     }
                     EXPECT_TRUE(pool.requests.empty() && cp.untouched());
                 }});

    // Products into dense Y: nothing for a negative size or a leading
    // dimension below the rows; with no columns of A (k = 0) and beta 0, Y
    // is cleared.
    for (auto [m, n, k, ldy] : {std::tuple{-1, 2, 2, 2}, {2, -1, 2, 2}, {2, 2, -1, 2}, {2, 2, 2, 1}, {2, 2, 0, 2}}) {
        c.push_back({"spk_csc_times_csc_dense", [m, n, k, ldy] {
                         GuardedD y(4, kSentinelD);
                         const int none[] = {0};
                         // With k = 0, A has no columns, so the single pointer in none is all it
                         // needs. The other cases use the 2 x 2 matrix.
                         spk_csc_times_csc_dense(m, n, k, k == 0 ? none : kAp, kAi, kAx, kAp, kAi, kAx, 0.0, y.data(),
                                                 ldy);
                         // Only {2, 2, 0, 2} reaches this branch. Y is 2 x 2 with ldy 2, so all
                         // four usable elements become 0.0, and no element is written beyond them.
                         if (k == 0 && m >= 0 && n >= 0 && ldy >= m) {
                             for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], 0.0);
                             EXPECT_EQ(y.written().size(), 4u);
                         } else {
                             EXPECT_TRUE(y.untouched());
                         }
                     }});
    }
    // The tuples are order, other, ldy. {0, 2, 0} is the only one that passes the size checks, and
    // even then there is no output to write.
    for (auto [order, other, ldy] : {std::tuple{-1, 2, 2}, {2, -1, 2}, {2, 2, 1}, {0, 2, 0}}) {
        c.push_back({"spk_csc_weighted_crossproduct", [order, other, ldy] {
                         GuardedD y(4, kSentinelD);
                         GuardedD work(8, kSentinelD);
                         // A is other x order: the 2 x 2 matrix, or 0 columns.
                         spk_csc_weighted_crossproduct(order, other, kAp, kAi, kAx, 1, nullptr, 0.0, y.data(), ldy,
                                                       work.data());
                         // Y is untouched in every case, because order = 0 gives a 0 x 0 result.
                         EXPECT_TRUE(y.untouched());
                         if (order == 0) {
                             // Only the {0, 2, 0} case gets here. Its size checks pass, so the
                             // routine goes on to write into work.
                             EXPECT_FALSE(work.untouched());  // the (empty) transpose's pointers
                         } else {
                             EXPECT_TRUE(work.untouched());
                         }
                     }});
        c.push_back({"spk_csc_weighted_outer_product", [order, other, ldy] {
                         GuardedD y(4, kSentinelD);
                         GuardedD work(8, kSentinelD);
                         // A is order x other: no rows means no entries.
                         spk_csc_weighted_outer_product(order, other, order == 0 ? kEmptyP : kAp, kAi, kAx, 1, nullptr,
                                                        0.0, y.data(), ldy, work.data());
                         EXPECT_TRUE(y.untouched());
                         // For {0, 2, 0} the sizes are accepted, so the state of work is left
                         // unchecked there.
                         if (order < 0 || other < 0 || ldy < order) {
                             EXPECT_TRUE(work.untouched());
                         }
                     }});
    }
    // Sizes of the unsigned products cannot be negative; a leading dimension
    // below the rows writes nothing.
    c.push_back({"spk_csr_times_dense", [] {
                     // Eight usable elements give room for either call's output, so any write
                     // shows, not only one past the end.
                     GuardedD y(8, kSentinelD);
                     const double b[4] = {1, 2, 3, 4};
                     // Leading dimension 1 is below the 2 rows of Y.
                     spk_csr_times_dense("N", 2, 2, 2, kAp, kAi, kAx, b, 2, 0.0, y.data(), 1, nullptr);
                     // Zero rows with ldy 2: there is nothing to write.
                     spk_csr_times_dense("N", 0, 2, 2, kAp, kAi, kAx, b, 2, 0.0, y.data(), 2, nullptr);
                     EXPECT_TRUE(y.untouched());
                 }});
    c.push_back({"spk_csc_times_dense", [] {
                     GuardedD y(8, kSentinelD);
                     const double b[4] = {1, 2, 3, 4};
                     // Leading dimension 1 is below the 2 rows. The second call has a zero second
                     // size under "T".
                     spk_csc_times_dense("N", 2, 2, 2, kAp, kAi, kAx, b, 2, 0.0, y.data(), 1);
                     spk_csc_times_dense("T", 2, 0, 2, kAp, kAi, kAx, b, 2, 0.0, y.data(), 2);
                     EXPECT_TRUE(y.untouched());
                 }});
    c.push_back({"spk_dense_times_csc", [] {
                     GuardedD y(8, kSentinelD);
                     const double a[4] = {1, 2, 3, 4};
                     // Leading dimension 1 is below 2 rows. The second call has zero rows with
                     // leading dimension 0.
                     spk_dense_times_csc("N", 2, 2, a, 2, kAp, kAi, kAx, 0.0, y.data(), 1);
                     spk_dense_times_csc("T", 0, 2, a, 2, kAp, kAi, kAx, 0.0, y.data(), 0);
                     EXPECT_TRUE(y.untouched());
                 }});

    // Matrix-vector products: a negative row count writes nothing.
    c.push_back({"spk_csc_matvec", [] {
                     // Every call shares one guarded y. A stray write by any of the six calls
                     // leaves it touched.
                     GuardedD y(4, kSentinelD);
                     const double x[2] = {1, 1};
                     spk_csc_matvec(-1, 2, kApU, kAi, kAx, 0.0, x, y.data());
                     // The beta of 1.0 here shows that the early return does not depend on beta.
                     spk_csc64_matvec(-1, 2, kAp64, kAi, kAx, 1.0, x, y.data());
                     // The argument order is columns then rows, as in the matvec tests. Here the
                     // row count is -1.
                     spk_csc_aat_matvec(2, -1, kApU, kAi, kAx, x, y.data());
                     spk_csr64_matvec(-1, kAp64, kAi, kAx, x, y.data());
                     // The first argument is the number of outputs, one per column, so -1 columns.
                     spk_csc_matvec_transposed(-1, kApU, kAi, kAx, 0.0, x, y.data());
                     // Zero rows: even with beta 0 nothing is cleared, because y has no rows.
                     spk_csc_matvec(0, 0, kApU, kAi, kAx, 0.0, x, y.data());
                     EXPECT_TRUE(y.untouched());
                 }});

    // Conversions and permutations.
    for (int n : {-1, 0}) {
        c.push_back({"spk_lists_to_csc", [n] {
                         TestPool pool;
                         GuardedI cp(4, kSentinelI);
                         const int head[2] = {-1, -1};
                         int* ci = nullptr;
                         double* cx = nullptr;
                         // Both head entries are -1. With n = 0 only cp[0] is written, and only cx
                         // is handed back to the pool afterwards.
                         const int rc = spk_lists_to_csc(n, kAx, kAi, kAi, head, pool.pool(), cp.data(), &ci, &cx);
                         if (n < 0) {
                             EXPECT_EQ(rc, LA_NO_MEMORY);
                             EXPECT_TRUE(pool.requests.empty() && cp.untouched());
                         } else {
                             ASSERT_EQ(rc, LA_OK);
                             EXPECT_EQ(cp.written(), std::vector<size_t>{GuardedI::kBand});
                             pool.pool()->qxPoolFree(pool.pool(), cx);
                         }
                     }});
        c.push_back({"spk_triplets_to_csc", [n] {
                         GuardedI cp(4, kSentinelI), ci(4, kSentinelI);
                         GuardedD cx(4, kSentinelD);
                         // No triplets (the count is 0). n = 0 writes one pointer position, and n
                         // = -1 writes none.
                         spk_triplets_to_csc(n, 0, kAi, kAi, kAx, cp.data(), ci.data(), cx.data());
                         EXPECT_EQ(cp.written().size(), n < 0 ? 0u : 1u);
                         EXPECT_TRUE(ci.untouched() && cx.untouched());
                     }});
        c.push_back({"spk_csc_permute", [n] {
                         GuardedI cp(4, kSentinelI), ci(4, kSentinelI);
                         GuardedD cx(4, kSentinelD);
                         const int ident[2] = {0, 1};
                         // Both permutes write into the same cp. written() counts positions, not
                         // writes, so rewriting cp[0] keeps the count at 1.
                         spk_csc_permute(n, kAp, kAi, kAx, ident, ident, cp.data(), ci.data(), cx.data());
                         EXPECT_EQ(cp.written().size(), n < 0 ? 0u : 1u);
                         spk_csc_permute_pattern(n, kAp, kAi, ident, ident, cp.data(), ci.data());
                         EXPECT_EQ(cp.written().size(), n < 0 ? 0u : 1u);
                         EXPECT_TRUE(ci.untouched() && cx.untouched());
                     }});
    }
    c.push_back({"spk_csc_renumber_rows", [] {
                     // The indices start at 0 and the map sends to 5. Any renumbering done for the
                     // negative count would leave a 5 in ai.
                     GuardedI ai(4, 0);
                     const int map[1] = {5};
                     spk_csc_renumber_rows(-1, kApU, ai.data(), map);
                     EXPECT_TRUE(ai.untouched());
                 }});
    c.push_back({"spk_csc_to_dense", [] {
                     GuardedD a(4, kSentinelD);
                     // Each size negative in turn, then zero rows with two columns. None of the
                     // three calls may write.
                     spk_csc_to_dense(-1, 2, kApU, kAi, kAx, a.data());
                     spk_csc_to_dense(2, -1, kApU, kAi, kAx, a.data());
                     spk_csc_to_dense(0, 2, kApU, kAi, kAx, a.data());
                     EXPECT_TRUE(a.untouched());
                 }});
    c.push_back({"spk_dense_to_tiles", [] {
                     GuardedD a(4, kSentinelD), work(4, kSentinelD);
                     // Tile sizes -1 and 0 and zero rows are covered alongside negative shapes.
                     // Neither the matrix nor the workspace changes.
                     for (auto [m, n, t] : {std::tuple{-1, 2, 2}, {2, -1, 2}, {2, 2, -1}, {2, 2, 0}, {0, 2, 1}})
                         spk_dense_to_tiles(m, n, t, a.data(), work.data());
                     EXPECT_TRUE(a.untouched() && work.untouched());
                 }});
    c.push_back({"spk_dense_to_csc", [] {
                     TestPool pool;
                     GuardedI cp(4, kSentinelI);
                     const double a[4] = {1, 2, 3, 4};
                     int* ci = nullptr;
                     double* cx = nullptr;
                     // Negative and zero row counts, including both sizes negative, all return
                     // LA_EMPTY. None of them asks the pool.
                     for (auto [m, n] : {std::pair{-1, 2}, {2, -1}, {0, 2}, {-2, -2}})
                         EXPECT_EQ(spk_dense_to_csc(m, n, a, pool.pool(), cp.data(), &ci, &cx), LA_EMPTY);
                     EXPECT_TRUE(pool.requests.empty() && cp.untouched());
                 }});

    // Dense column kernels: nothing for a negative size or lda below m.
    c.push_back({"spk_dense_scale_columns", [] {
                     GuardedD out(8, kSentinelD);
                     const double a[4] = {1, 2, 3, 4}, s[2] = {2, 3};
                     // Each tuple is m, n, lda: lda 1 below m, negative lda, and zero rows with
                     // lda 0 all skip the write.
                     for (auto [m, n, lda] : {std::tuple{-1, 2, 2}, {2, -1, 2}, {2, 2, 1}, {2, 2, -2}, {0, 2, 0}})
                         spk_dense_scale_columns(m, n, a, lda, s, out.data());
                     EXPECT_TRUE(out.untouched());
                 }});
    c.push_back({"spk_dense_combine_columns", [] {
                     GuardedD y(4, kSentinelD);
                     const double a[4] = {1, 2, 3, 4}, x[2] = {2, 3};
                     const int list[2] = {0, 1};
                     // Each tuple is m, lda, nk: negative rows, lda below m, negative lda, and
                     // zero rows all leave y as it was.
                     for (auto [m, lda, nk] : {std::tuple{-1, 2, 2}, {2, 1, 2}, {2, -2, 2}, {0, 2, 2}})
                         spk_dense_combine_columns(m, a, lda, nk, list, x, y.data());
                     EXPECT_TRUE(y.untouched());
                     spk_dense_combine_columns(2, a, 2, -1, list, x, y.data());  // a negative count clears y
                     // A negative column count with valid sizes clears exactly the m = 2 elements
                     // and nothing else in the band.
                     EXPECT_EQ(y[0], 0.0);
                     EXPECT_EQ(y[1], 0.0);
                     EXPECT_EQ(y.written().size(), 2u);
                 }});

    // Bases: a first column before column 0, no rows, a short leading
    // dimension or a negative basis touch nothing.
    c.push_back({"spk_basis_extend_random", [] {
                     GuardedD q(6, kSentinelD), work(4, kSentinelD);
                     GuardedI seed(4, 1);
                     // j0 negative, both ends negative, and zero or negative n all return
                     // LA_RESTART_LIMIT. The seed array, filled with 1, must also stay unchanged.
                     for (auto [j0, j1, n] : {std::tuple{-1, 1, 3}, {-3, -2, 3}, {0, 1, 0}, {0, 1, -1}})
                         EXPECT_EQ(spk_basis_extend_random(j0, j1, q.data(), seed.data(), n, work.data()),
                                   LA_RESTART_LIMIT);
                     // With j0 = 1 past j1 = 0 the range is empty. The call returns LA_OK without
                     // touching q, work or seed.
                     EXPECT_EQ(spk_basis_extend_random(1, 0, q.data(), seed.data(), 3, work.data()), LA_OK);
                     EXPECT_TRUE(q.untouched() && work.untouched() && seed.untouched());
                 }});
    c.push_back({"spk_block_orthonormalize", [] {
                     GuardedD y(6, kSentinelD), work(4, kSentinelD);
                     const double v[3] = {1, 0, 0};
                     // A negative first size returns -1. The other refusals below return 0: a zero
                     // size, a negative size, leading dimension 2 below 3, and a negative leading
                     // dimension or count.
                     EXPECT_EQ(spk_block_orthonormalize(-1, y.data(), 3, 1, v, 3, work.data()), -1);
                     EXPECT_EQ(spk_block_orthonormalize(0, y.data(), 3, 1, v, 3, work.data()), 0);
                     EXPECT_EQ(spk_block_orthonormalize(2, y.data(), 3, 1, v, -1, work.data()), 0);
                     EXPECT_EQ(spk_block_orthonormalize(2, y.data(), 2, 1, v, 3, work.data()), 0);
                     EXPECT_EQ(spk_block_orthonormalize(2, y.data(), -3, 1, v, 3, work.data()), 0);
                     EXPECT_EQ(spk_block_orthonormalize(2, y.data(), 3, -1, v, 3, work.data()), 0);
                     EXPECT_TRUE(y.untouched() && work.untouched());
                 }});

    // Eigenpair checks: no rows give the no-ratio value for a negative order too.
    c.push_back({"spk_eigen_check_symmetric", [] {
                     double res = 0, orth = 0;
                     GuardedD w(4, kSentinelD);
                     const double lambda[1] = {1}, x[2] = {1, 0};
                     spk_eigen_check_symmetric(-1, 1, kAp, kAi, kAx, lambda, x, &res, &orth, w.data());
                     // A negative order sets both outputs to 1e20 without reading A or using w.
                     EXPECT_EQ(res, 1e20);
                     EXPECT_EQ(orth, 1e20);
                     spk_eigen_check_symmetric(2, -1, kAp, kAi, kAx, lambda, x, &res, &orth, w.data());
                     // A negative eigenpair count sets orth to 0.0. res is not checked after this
                     // call.
                     EXPECT_EQ(orth, 0.0);
                     EXPECT_TRUE(w.untouched());
                 }});
    c.push_back({"spk_eigen_check_general", [] {
                     double res = 0;
                     GuardedD work(4, kSentinelD);
                     const double wr[1] = {1}, wi[1] = {0}, x[2] = {1, 0};
                     spk_eigen_check_general(-1, 1, kAp, kAi, kAx, wr, wi, x, &res, work.data());
                     // A negative order gives 1e20 here too. The second call, with a negative
                     // count, must leave work untouched.
                     EXPECT_EQ(res, 1e20);
                     spk_eigen_check_general(2, -1, kAp, kAi, kAx, wr, wi, x, &res, work.data());
                     EXPECT_TRUE(work.untouched());
                 }});
    return c;
}

// Built once on first use, so the test body, the index list and the name generator all see the
// same vector of closures.
const std::vector<SizeCase>& all_cases() {
    static const std::vector<SizeCase> c = cases();
    return c;
}

// The parameter is an index into all_cases().
class SparseSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(SparseSizes, NegativeAndZeroSizes) { all_cases()[GetParam()].run(); }

// The indices run from 0 to the number of cases minus one, one test instance per case.
std::vector<size_t> case_indices() {
    std::vector<size_t> v(all_cases().size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = i;
    return v;
}

INSTANTIATE_TEST_SUITE_P(EveryEntryPoint, SparseSizes, ::testing::ValuesIn(case_indices()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // The index is appended because names repeat across loop iterations,
                             // for example five spk_csc_times_csc cases. Test names must be
                             // unique, so the first of those becomes spk_csc_times_csc_0.
                             return std::string(all_cases()[info.param].name) + "_" + std::to_string(info.param);
                         });

}  // namespace
