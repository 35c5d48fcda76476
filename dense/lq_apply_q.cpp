/*
 * Applies the LQ factor Q to a matrix and uses it to solve underdetermined systems by minimum
 * norm. Fewer than nb reflectors go one at a time; otherwise blocks of nb go through the row-wise
 * block reflector. In both paths the order is set by side and transposition. The blocked path
 * keeps the apply scratch in work, with T stored after ldwork * nb doubles.
 */
#include "dense/lq_apply_q.h"

#include <cstddef>

#include "dense/blas_quiet.h"
#include "dense/matrix_copy.h"
#include "dense/reflectors.h"
#include "dense/row_block_reflector.h"
#include "qxvela/blas.h"
#include "qxvela/codes.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

}  // namespace

void dla_lq_apply_q(char side, char trans, int m, int n, int k, double* a, int lda, const double* tau, double* c,
                    int ldc, double* work) {
    if (k <= 0) return;
    const bool left = side == 'L';
    const bool notrans = trans == 'N';
    // Q c applies H(0) first and c Q applies H(k-1) first; the transposes
    // reverse the order.
    const bool forward = left == notrans;
    const int nb = k <= 320 ? 64 : 96;
    // Reflector i touches rows i..m-1 of c from the left or columns i..n-1 from the right; target
    // returns that submatrix and its size.
    auto target = [&](int i, int* ml, int* nl) {
        *ml = left ? m - i : m;
        *nl = left ? n : n - i;
        return left ? at(c, ldc, i, 0) : at(c, ldc, 0, i);
    };
    if (k < nb) {
        const char* s = left ? "L" : "R";
        for (int step = 0; step < k; ++step) {
            const int i = forward ? step : k - 1 - step;
            int ml, nl;
            double* ci = target(i, &ml, &nl);
            double* aii = at(a, lda, i, i);
            // The diagonal of a holds L(i, i). It is replaced by the implied unit element only for
            // the length of this apply.
            const double saved = *aii;
            *aii = 1.0;
            dla_reflector_apply(s, ml, nl, aii, lda, tau[i], ci, ldc, work);
            *aii = saved;
        }
        return;
    }
    const int ldwork = left ? n : m;
    double* t = work + static_cast<ptrdiff_t>(ldwork) * nb;
    // The block H(i) ... H(i+ib-1) = I - V' T V enters Q transposed, hence
    // the exchanged transposition.
    const char tt = notrans ? 'T' : 'N';
    // last is the start of the final block. For example, k=150 and nb=64 give blocks at 0, 64 and
    // 128, the last one 22 wide; they are visited in reverse when the order is not forward.
    const int last = ((k - 1) / nb) * nb;
    for (int step = 0; step <= last; step += nb) {
        const int i = forward ? step : last - step;
        const int ib = k - i < nb ? k - i : nb;
        int ml, nl;
        double* ci = target(i, &ml, &nl);
        dla_row_block_reflector_t_recursive(left ? m - i : n - i, ib, at(a, lda, i, i), lda, tau + i, t, ib);
        dla_row_block_reflector_apply(side, tt, ml, nl, ib, at(a, lda, i, i), lda, t, ib, ci, ldc, work);
    }
}

int dla_lq_min_norm_solve(int m, int n, double* a, int lda, const double* tau, int nrhs, double* b, int ldb,
                          double* work) {
    // The whole diagonal is checked before anything is written, so a singular L leaves A and B
    // unchanged.
    for (int i = 0; i < m; ++i)
        if (*at(a, lda, i, i) == 0.0) return LA_SINGULAR;
    if (nrhs <= 0) return LA_OK;
    if (m > 0) dla_blas_quiet(qx_blas::dtrsm, "L", "L", "N", "N", m, nrhs, 1.0, a, lda, b, ldb);
    // Rows m..n-1 must be zero before Q' mixes them into the solution; this is why their values on
    // entry do not matter.
    dla_mat_zero(n - m, nrhs, at(b, ldb, m, 0), ldb);
    dla_lq_apply_q('L', 'T', n, nrhs, m, a, lda, tau, b, ldb, work);
    return LA_OK;
}
