#include "dense/narrow_block_reflector.h"

#include <cstddef>

#include "dense/blas_quiet.h"
#include "qxvela/blas.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// W(0..K-1, i) = V' c(:, i) for every column i: the K inner products of a
// column accumulated together in one pass over its m rows (rows ascending,
// one accumulator each).
template <int K>
void fused_inner_products(int m, int n, const double* v, int ldv, const double* c, int ldc, double* w) {
    for (int i = 0; i < n; ++i) {
        const double* ci = c + static_cast<ptrdiff_t>(i) * ldc;
        double s[K] = {};
        for (int r = 0; r < m; ++r) {
            const double x = ci[r];
            for (int j = 0; j < K; ++j) s[j] += v[r + static_cast<ptrdiff_t>(j) * ldv] * x;
        }
        for (int j = 0; j < K; ++j) w[j + static_cast<ptrdiff_t>(i) * K] = s[j];
    }
}

}  // namespace

void dla_narrow_block_reflector_apply(int m, int n, int k, double* v, int ldv, const double* t, int ldt, double* c,
                                      int ldc, double* work) {
    // The entries of V displaced by the explicit unit triangle: 1 + 2 + 3 + 4.
    double saved[10];
    int used = 0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= j; ++i) {
            double* e = at(v, ldv, i, j);
            saved[used++] = *e;
            *e = i == j ? 1.0 : 0.0;
        }
    if (n > 0) {
        switch (k) {
            case 4: fused_inner_products<4>(m, n, v, ldv, c, ldc, work); break;
            case 3: fused_inner_products<3>(m, n, v, ldv, c, ldc, work); break;
            case 2: fused_inner_products<2>(m, n, v, ldv, c, ldc, work); break;
            default: fused_inner_products<1>(m, n, v, ldv, c, ldc, work); break;
        }
        if (k == 1) {
            qx_blas::dscal(n, t[0], work, 1);
        } else {
            // W := T' W column by column, bottom row first, so each sum reads
            // only rows not yet overwritten.
            for (int i = 0; i < n; ++i) {
                double* wi = work + static_cast<ptrdiff_t>(i) * k;
                for (int j = k - 1; j >= 0; --j) {
                    double s = t[static_cast<ptrdiff_t>(j) * ldt] * wi[0];
                    for (int l = 1; l <= j; ++l) s += t[l + static_cast<ptrdiff_t>(j) * ldt] * wi[l];
                    wi[j] = s;
                }
            }
        }
        dla_blas_quiet(qx_blas::dgemm, "N", "N", m, n, k, -1.0, v, ldv, work, k, 1.0, c, ldc);
    }
    used = 0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= j; ++i) *at(v, ldv, i, j) = saved[used++];
}
