/*
 * Provides column-major copy, transpose, triangle copy, identity, clear and subtract helpers, all
 * on 32-bit sizes, with addresses from dla_elem_offset. A column longer than kBlockThreshold is
 * moved by a single memcpy or memset; shorter ones use element loops. Full copies and subtraction
 * walk four columns at a time, row by row.
 */
#include "dense/matrix_copy.h"

#include <cstring>

namespace {

// Runs longer than this are moved by one block copy or clear.
constexpr uint32_t kBlockThreshold = 12;

// Copies count doubles, by one block copy when block is set.
void copy_run(const double* src, double* dst, uint32_t count, bool block) {
    // Both branches write the same values; only the length test of the caller decides which one
    // runs.
    if (block) {
        std::memcpy(dst, src, count * sizeof(double));
    } else {
        for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
    }
}

void clear_run(double* dst, uint32_t count, bool block) {
    if (block) {
        std::memset(dst, 0, count * sizeof(double));
    } else {
        for (uint32_t i = 0; i < count; ++i) dst[i] = 0.0;
    }
}

// Visits the columns four at a time, row by row, then the remaining columns
// one at a time: op(column-of-a, column-of-b, row).
template <class Op>
void four_column_pass(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb,
                      Op op) {
    // In each group of four columns, row i is handled in all four columns before row i+1. Strides
    // are widened to size_t before they are multiplied.
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double* a0 = a + dla_elem_offset(0, j, lda);
        double* b0 = b + dla_elem_offset(0, j, ldb);
        for (uint32_t i = 0; i < m; ++i) {
            op(a0[i], b0[i]);
            op(a0[i + static_cast<size_t>(lda)], b0[i + static_cast<size_t>(ldb)]);
            op(a0[i + 2 * static_cast<size_t>(lda)], b0[i + 2 * static_cast<size_t>(ldb)]);
            op(a0[i + 3 * static_cast<size_t>(lda)], b0[i + 3 * static_cast<size_t>(ldb)]);
        }
    }
    for (; j < n; ++j) {
        const double* aj = a + dla_elem_offset(0, j, lda);
        double* bj = b + dla_elem_offset(0, j, ldb);
        for (uint32_t i = 0; i < m; ++i) op(aj[i], bj[i]);
    }
}

}  // namespace

void dla_mat_copy(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb) {
    if (m == 0 || n == 0) return;
    // full is n rounded down to a multiple of four. For example, n=7 gives full=4: the four-column
    // pass then never uses its own remainder loop, and columns 4..6 are each copied whole by
    // copy_run.
    uint32_t full = n - n % 4;
    four_column_pass(m, full, a, lda, b, ldb, [](const double& s, double& d) { d = s; });
    for (uint32_t j = full; j < n; ++j)
        copy_run(a + dla_elem_offset(0, j, lda), b + dla_elem_offset(0, j, ldb), m, m > kBlockThreshold);
}

void dla_mat_copy_transposed(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb) {
    if (m == 0 || n == 0) return;
    // Takes four rows of a at a time: a(i..i+3, j) becomes row j, columns i..i+3 of b, stepping by
    // ldb.
    uint32_t i = 0;
    for (; i + 4 <= m; i += 4) {
        for (uint32_t j = 0; j < n; ++j) {
            const double* src = a + dla_elem_offset(i, j, lda);
            double* dst = b + dla_elem_offset(j, i, ldb);
            for (uint32_t k = 0; k < 4; ++k) dst[k * static_cast<size_t>(ldb)] = src[k];
        }
    }
    for (; i < m; ++i)
        for (uint32_t j = 0; j < n; ++j) b[dla_elem_offset(j, i, ldb)] = a[dla_elem_offset(i, j, lda)];
}

void dla_mat_copy_lower(uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb) {
    // The block-copy choice depends on the order, not on the column's length.
    for (uint32_t j = 0; j < n; ++j)
        copy_run(a + dla_elem_offset(j, j, lda), b + dla_elem_offset(j, j, ldb), n - j, n > kBlockThreshold);
}

// Copies the upper triangle including the diagonal, one element at a time, with no block copy.
void dla_mat_copy_upper(uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb) {
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i <= j; ++i) b[dla_elem_offset(i, j, ldb)] = a[dla_elem_offset(i, j, lda)];
}

// Each step sets the diagonal, clears below it in column j, and clears rows 0..j of column j+1, so
// every off-diagonal element is cleared exactly once. For example, with n=3: step 0 clears (1,0),
// (2,0) and (0,1); step 1 clears (2,1), (0,2) and (1,2).
void dla_mat_set_identity(uint32_t n, double* a, uint32_t lda) {
    for (uint32_t j = 0; j < n; ++j) {
        a[dla_elem_offset(j, j, lda)] = 1.0;
        clear_run(a + dla_elem_offset(j + 1, j, lda), n - j - 1, n > kBlockThreshold);
        // Rows 0..j of the next column; the last column has no successor.
        if (j + 1 < n) clear_run(a + dla_elem_offset(0, j + 1, lda), j + 1, j + 1 > kBlockThreshold);
    }
}

// When m is zero, nothing is touched; when n is zero, the loop does not run.
void dla_mat_zero(uint32_t m, uint32_t n, double* a, uint32_t lda) {
    if (m == 0) return;
    for (uint32_t j = 0; j < n; ++j) clear_run(a + dla_elem_offset(0, j, lda), m, m > kBlockThreshold);
}

void dla_mat_subtract(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb) {
    if (m == 0 || n == 0) return;
    // Computes b := b - a element by element over all n columns, since the four-column pass
    // handles its own remainder here.
    four_column_pass(m, n, a, lda, b, ldb, [](const double& s, double& d) { d = d - s; });
}
