/*
 * Provides plain-loop column-major kernels: a scaled symmetric rank-one downdate, an outer
 * product, and y = A diag(d) A' x. column() forms j * lda in ptrdiff_t, so the offset is not
 * limited to the range of int.
 */
#include "dense/low_rank_kernels.h"

#include <cstddef>

namespace {

inline const double* column(const double* a, int lda, int j) { return a + static_cast<ptrdiff_t>(j) * lda; }
inline double* column(double* a, int lda, int j) { return a + static_cast<ptrdiff_t>(j) * lda; }

// a(j, k) -= t v(j) for the rows j = k..n-1 of column k.
inline void downdate_column(int n, int k, double t, const double* v, double* ak) {
    for (int j = k; j < n; ++j) ak[j] = ak[j] - t * v[j];
}

inline double dot(int m, const double* a, const double* x) {
    double s = 0.0;
    for (int r = 0; r < m; ++r) s += a[r] * x[r];
    return s;
}

}  // namespace

void dla_sym_rank1_scale_downdate(int n, double alpha, double* v, double* a, int lda) {
    // Column k reads v(k..n-1) only, so overwriting v(k) once the column is
    // done leaves every later column the v of entry.
    for (int k = 0; k < n; ++k) {
        const double t = alpha * v[k];
        downdate_column(n, k, t, v, column(a, lda, k));
        v[k] = t;
    }
}

void dla_outer_product(int m, int n, const double* x, const double* y, double* c) {
    if (m <= 0 || n <= 0) return;
    int j = 0;
    // Each pass reuses x(i) for four columns. The remainder loop covers the rest; for example, n=6
    // gives one pass of four and then two single columns.
    for (; j + 4 <= n; j += 4) {
        double* c0 = column(c, m, j);
        double* c1 = c0 + m;
        double* c2 = c1 + m;
        double* c3 = c2 + m;
        for (int i = 0; i < m; ++i) {
            c0[i] = y[j] * x[i];
            c1[i] = y[j + 1] * x[i];
            c2[i] = y[j + 2] * x[i];
            c3[i] = y[j + 3] * x[i];
        }
    }
    for (; j < n; ++j) {
        double* cj = column(c, m, j);
        for (int i = 0; i < m; ++i) cj[i] = y[j] * x[i];
    }
}

void dla_apply_adat(int m, int n, const double* a, int lda, const double* d, const double* x, double* y) {
    if (m <= 0) return;
    if (n <= 0) {
        for (int r = 0; r < m; ++r) y[r] = 0.0;
        return;
    }
    // For each block of eight columns, s[c] is the inner product of column c0+c with x, times d.
    // The first block assigns y and later blocks add to it, so y is written before it is read.
    int c0 = 0;
    for (; c0 + 8 <= n; c0 += 8) {
        double s[8];
        for (int c = 0; c < 8; ++c) s[c] = dot(m, column(a, lda, c0 + c), x) * d[c0 + c];
        const double* a0 = column(a, lda, c0);
        for (int r = 0; r < m; ++r) {
            double u = a0[r] * s[0];
            for (int c = 1; c < 8; ++c) u = u + a0[r + static_cast<ptrdiff_t>(c) * lda] * s[c];
            y[r] = c0 == 0 ? u : u + y[r];
        }
    }
    // The leftover columns go one at a time. When n < 8, the first of them (c == 0) assigns y
    // rather than adding to it.
    for (int c = c0; c < n; ++c) {
        const double* ac = column(a, lda, c);
        const double s = dot(m, ac, x) * d[c];
        for (int r = 0; r < m; ++r) y[r] = c == 0 ? ac[r] * s : ac[r] * s + y[r];
    }
}
