/*
 * Builds compressed-column arrays from linked lists and from triplets, makes permuted copies, and
 * renumbers rows in place. The list conversion walks the same lists twice: once to count entries
 * and size one pool block, then again to copy rows and values into it. The triplet conversion is a
 * counting sort in which cp first holds counts, then serves as each column's insertion cursor, and
 * is finally shifted back into pointers. Both permutations share one template that writes the
 * pattern, and the valued version adds a callback that copies each value.
 */
#include <cstdint>
#include <cstring>

#include "qxvela/codes.h"
#include "sparse/conversions.h"
#include "sparse/spk_internal.h"

int spk_lists_to_csc(int n, const double* values, const int* rows, const int* next, const int* head, QxPool* pool,
                     int* cp, int** ci_out, double** cx_out) {
    // The count stops as soon as the block could not be had: a cyclic list
    // ends there instead of running forever.
    if (n < 0) return LA_NO_MEMORY;
    int64_t nnz = 0;
    for (int j = 0; j < n; ++j)
        for (int e = head[j]; e != -1; e = next[e])
            if (spk_block_too_large(12.0 * static_cast<double>(++nnz))) return LA_NO_MEMORY;
    SpkResultBlock r;
    if (!spk_result_block(pool, nnz, 12.0 * static_cast<double>(nnz), &r)) return LA_NO_MEMORY;
    double* cx = r.values;
    int* ci = r.rows;
    int q = 0;
    for (int j = 0; j < n; ++j) {
        cp[j] = q;
        for (int e = head[j]; e != -1; e = next[e]) {
            ci[q] = rows[e];
            cx[q] = values[e];
            ++q;
        }
    }
    cp[n] = q;
    *ci_out = ci;
    *cx_out = cx;
    return LA_OK;
}

void spk_triplets_to_csc(int n, int nz, const int* cols, const int* rows, const double* vals, int* cp, int* ci,
                         double* cx) {
    if (n < 0) return;
    if (n > 0) std::memset(cp, 0, static_cast<size_t>(n) * sizeof(int));
    // Every cols[k] must lie in 0..n-1, since it indexes cp directly.
    for (int k = 0; k < nz; ++k) ++cp[cols[k]];
    int total = 0;
    for (int j = 0; j < n; ++j) {
        const int c = cp[j];
        cp[j] = total;
        total += c;
    }
    for (int k = 0; k < nz; ++k) {
        // Each column's cursor advances as entries land, so after this loop cp[j] holds the start
        // of column j + 1, not of column j.
        const int t = cp[cols[k]]++;
        ci[t] = rows[k];
        cx[t] = vals[k];
    }
    // The shift right restores the starts, and it writes cp[n] from cp[n-1], so cp needs n + 1
    // entries. For example, with n = 2 and cols {1, 0, 1}, the counts {1, 2} become starts {0, 1},
    // then cursors {1, 3}, and finally cp = {0, 1, 3}.
    for (int j = n; j >= 1; --j) cp[j] = cp[j - 1];
    cp[0] = 0;
}

namespace {

template <class Emit>
void permute(int n, const int* ap, const int* ai, const int* pinv, const int* q, int* cp, int* ci, Emit&& emit) {
    if (n < 0) return;  // cp has no entry to write
    cp[0] = 0;
    int t = 0;
    for (int i = 0; i < n; ++i) {
        // Result column i reads A's column q[i], and each row r is stored as pinv[r].
        for (int k = ap[q[i]]; k < ap[q[i] + 1]; ++k) {
            ci[t] = pinv[ai[k]];
            emit(t, k);
            ++t;
        }
        cp[i + 1] = t;
    }
}

}  // namespace

void spk_csc_permute_pattern(int n, const int* ap, const int* ai, const int* pinv, const int* q, int* cp, int* ci) {
    permute(n, ap, ai, pinv, q, cp, ci, [](int, int) {});
}

void spk_csc_permute(int n, const int* ap, const int* ai, const double* ax, const int* pinv, const int* q, int* cp,
                     int* ci, double* cx) {
    permute(n, ap, ai, pinv, q, cp, ci, [&](int t, int k) { cx[t] = ax[k]; });
}

void spk_csc_renumber_rows(int n, const uint32_t* ap, int* ai, const int* map) {
    // The column bounds are unsigned, so entries are read from ap[j] up to but not including ap[j
    // + 1].
    for (int j = 0; j < n; ++j)
        for (uint32_t k = ap[j]; k < ap[j + 1]; ++k) ai[k] = map[ai[k]];
}
