/*
 * Column-major dense kernels: one copies a matrix, scaled column by column, into a packed m-row
 * array; the other sums chosen columns weighted by x.
 */
#include "sparse/dense_columns.h"

#include "qxvela/blas.h"
#include "sparse/spk_internal.h"

void spk_dense_scale_columns(int m, int n, const double* a, int lda, const double* s, double* out) {
    if (m <= 0 || n <= 0 || lda < m) return;
    int j = 0;
    // Four columns share each pass over i; the tail loop takes the n mod 4 columns left over.
    for (; j + 4 <= n; j += 4) {
        const double s0 = s[j], s1 = s[j + 1], s2 = s[j + 2], s3 = s[j + 3];
        const double* a0 = a + spk_at(0, j, lda);
        double* o0 = out + spk_at(0, j, m);
        const size_t la = static_cast<size_t>(lda), lo = static_cast<size_t>(m);
        for (int i = 0; i < m; ++i) {
            o0[i] = a0[i] * s0;
            o0[i + lo] = a0[i + la] * s1;
            o0[i + 2 * lo] = a0[i + 2 * la] * s2;
            o0[i + 3 * lo] = a0[i + 3 * la] * s3;
        }
    }
    for (; j < n; ++j) {
        const double* aj = a + spk_at(0, j, lda);
        double* oj = out + spk_at(0, j, m);
        for (int i = 0; i < m; ++i) oj[i] = aj[i] * s[j];
    }
}

void spk_dense_combine_columns(int m, const double* a, int lda, int nk, const int* list, const double* x, double* y) {
    if (m <= 0 || lda < m) return;
    if (nk <= 0) {
        spk_clear(y, static_cast<size_t>(m));
        return;
    }
    // The first column is written as a scaled copy, so y's old contents never matter. For example,
    // list = {2, 5} gives y = x[2] A(:,2), then DAXPY adds x[5] A(:,5).
    const double* a0 = a + spk_at(0, list[0], lda);
    const double x0 = x[list[0]];
    for (int i = 0; i < m; ++i) y[i] = x0 * a0[i];
    for (int t = 1; t < nk; ++t) qx_blas::daxpy(m, x[list[t]], a + spk_at(0, list[t], lda), 1, y, 1);
}
