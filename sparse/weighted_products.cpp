/*
 * Forms products of compressed-column matrices into a dense column-major Y. The weighted kernels
 * first lay a weighted transpose of A in the caller's work array, then pair each stored entry of A
 * with the entries that transpose lists, so no term needs a search. Each column of Y is cleared,
 * when beta discards, just before its terms are added.
 */
#include "sparse/weighted_products.h"

#include "sparse/csc_structure.h"
#include "sparse/spk_internal.h"

namespace {

// The weighted transpose in the caller's work array: values, then the m + 1
// column pointers, then the row indices.
struct Transposed {
    double* x;
    int* p;
    int* i;
};

Transposed weighted_transpose(int m, int n, const int* ap, const int* ai, const double* ax, int identity, char side,
                              const double* w, void* work) {
    const int nnz = n > 0 ? ap[n] : 0;
    Transposed t{static_cast<double*>(work), nullptr, nullptr};
    t.p = reinterpret_cast<int*>(t.x + nnz);
    t.i = t.p + m + 1;
    spk_csc_transpose(m, n, ap, ai, ax, identity, side, w, t.p, t.i, t.x);
    return t;
}

}  // namespace

void spk_csc_times_csc_dense(int m, int n, int k, const int* ap, const int* ai, const double* ax, const int* bp,
                             const int* bi, const double* bx, double beta, double* y, int ldy) {
    const bool discard = spk_discards(beta);
    if (m <= 0 || n <= 0 || k < 0 || ldy < m) return;
    // An operand without entries yields no terms, so Y is only cleared or kept.
    if (bp[n] == 0 || ap[k] == 0) {
        if (discard)
            for (int j = 0; j < n; ++j) spk_clear(y + spk_at(0, j, ldy), m);
        return;
    }
    for (int j = 0; j < n; ++j) {
        double* yj = y + spk_at(0, j, ldy);
        if (discard) spk_clear(yj, m);
        for (int kb = bp[j]; kb < bp[j + 1]; ++kb) {
            const int s = bi[kb];
            const double f = bx[kb];
            // Row s of B's column selects column s of A, whose entries, scaled by B(s, j),
            // accumulate into column j of Y.
            for (int ka = ap[s]; ka < ap[s + 1]; ++ka) yj[ai[ka]] = f * ax[ka] + yj[ai[ka]];
        }
    }
}

void spk_csc_weighted_crossproduct(int n, int m, const int* ap, const int* ai, const double* ax, int identity,
                                   const double* w, double beta, double* y, int ldy, void* work) {
    if (n < 0 || m < 0 || (n > 0 && ldy < n)) return;
    const Transposed t = weighted_transpose(m, n, ap, ai, ax, identity, 'L', w, work);
    const bool discard = spk_discards(beta);
    for (int j = 0; j < n; ++j) {
        double* yj = y + spk_at(0, j, ldy);
        // Only rows j..n-1 are cleared, the part of column j that the lower triangle receives.
        if (discard) spk_clear(yj + j, static_cast<size_t>(n - j));
        for (int k = ap[j]; k < ap[j + 1]; ++k) {
            const int row = ai[k];
            const double g = ax[k];
            // Walks row `row` of A through the transpose. For example, with j = 1 and row 3 stored
            // in columns 0, 1 and 2, column 0 is skipped because it lies above the diagonal, and
            // columns 1 and 2 add to Y(1,1) and Y(2,1).
            for (int l = t.p[row]; l < t.p[row + 1]; ++l) {
                const int o = t.i[l];
                if (o >= j) yj[o] = t.x[l] * g + yj[o];
            }
        }
    }
}

void spk_csc_weighted_outer_product(int m, int n, const int* ap, const int* ai, const double* ax, int identity,
                                    const double* w, double beta, double* y, int ldy, void* work) {
    if (m < 0 || n < 0 || (m > 0 && ldy < m)) return;
    const Transposed t = weighted_transpose(m, n, ap, ai, ax, identity, 'R', w, work);
    const bool discard = spk_discards(beta);
    for (int i = 0; i < m; ++i) {
        double* yi = y + spk_at(0, i, ldy);
        if (discard) spk_clear(yi + i, static_cast<size_t>(m - i));
        // Column i of the transpose lists each column j holding row i with its weighted value;
        // column j of A then supplies rows r, and only r >= i reaches Y(r, i).
        for (int l = t.p[i]; l < t.p[i + 1]; ++l) {
            const int j = t.i[l];
            const double g = t.x[l];
            for (int k = ap[j]; k < ap[j + 1]; ++k) {
                const int r = ai[k];
                if (r >= i) yi[r] = g * ax[k] + yi[r];
            }
        }
    }
}
