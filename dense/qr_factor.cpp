#include "dense/qr_factor.h"

#include <cstddef>

#include "dense/blas_quiet.h"
#include "dense/block_reflector.h"
#include "dense/block_reflector_factor.h"
#include "dense/qr_panel.h"
#include "qxvela/blas.h"
#include "qxvela/codes.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// Factors columns 0..k-1 of the m x n matrix in panels of nb, giving each
// panel's Q' to the columns right of it and, when nrhs > 0, to B. A panel's
// coupling blocks are formed only when something is left to update with them.
void factor_in_panels(int m, int n, int k, int nb, double* a, int lda, double* tau, int nrhs, double* b,
                      int ldb, double* work) {
    for (int i = 0; i < k; i += nb) {
        const int ib = k - i < nb ? k - i : nb;
        const bool right = i + ib < n;
        const int flag = right || nrhs > 0 ? 1 : 0;
        double* t = work;
        double* w = work + ib * ib;
        dla_qr_panel_recursive(m - i, ib, flag, at(a, lda, i, i), lda, t, ib, w);
        for (int j = 0; j < ib; ++j) tau[i + j] = t[j + static_cast<ptrdiff_t>(j) * ib];
        if (right)
            dla_block_reflector_apply('L', 'T', m - i, n - i - ib, ib, at(a, lda, i, i), lda, t, ib,
                                      at(a, lda, i, i + ib), lda, w);
        if (nrhs > 0)
            dla_block_reflector_apply('L', 'T', m - i, nrhs, ib, at(a, lda, i, i), lda, t, ib, at(b, ldb, i, 0),
                                      ldb, w);
    }
}

}  // namespace

void dla_qr_factor(int m, int n, double* a, int lda, double* tau, double* work) {
    const int k = m < n ? m : n;
    if (k <= 0) return;
    factor_in_panels(m, n, k, k >= 1400 ? 96 : 32, a, lda, tau, 0, nullptr, lda, work);
}

void dla_qr_factor_with_rhs(int m, int n, double* a, int lda, int nrhs, double* b, double* tau, double* work) {
    // The panels run over min(m, n) columns: with fewer rows than columns the
    // trailing columns only receive Q', as in dla_qr_factor.
    const int k = m < n ? m : n;
    if (k <= 0) return;
    factor_in_panels(m, n, k, 96, a, lda, tau, nrhs, b, lda, work);
}

int dla_qr_least_squares(int factored, int m, int n, double* a, int lda, double* tau, int nrhs, double* b,
                         int ldb, double* work) {
    if (m < n) return LA_SINGULAR;
    for (int i = 0; i < n; i += 4) {
        const int ib = n - i < 4 ? n - i : 4;
        double* t = work;
        double* w = work + ib * ib;
        double* ai = at(a, lda, i, i);
        if (factored == 0) {
            dla_qr_panel_small(m - i, ib, 1, ai, lda, t, ib);
            if (i + ib < n)
                dla_block_reflector_apply('L', 'T', m - i, n - i - ib, ib, ai, lda, t, ib, at(a, lda, i, i + ib),
                                          lda, w);
        } else {
            dla_block_reflector_t_small(m - i, ib, ai, lda, tau + i, t, ib);
        }
        if (nrhs > 0) dla_block_reflector_apply('L', 'T', m - i, nrhs, ib, ai, lda, t, ib, at(b, ldb, i, 0), ldb, w);
    }
    for (int i = 0; i < n; ++i)
        if (*at(a, lda, i, i) == 0.0) return LA_SINGULAR;
    if (n > 0 && nrhs > 0) dla_blas_quiet(qx_blas::dtrsm, "L", "U", "N", "N", n, nrhs, 1.0, a, lda, b, ldb);
    return LA_OK;
}
