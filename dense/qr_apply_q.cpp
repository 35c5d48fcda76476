/*
 * Applies Q or Q' from either side, one reflector at a time when k is below the block size,
 * otherwise in blocks whose T is rebuilt from a and tau each time; side and trans fix the
 * direction of travel.
 */
#include "dense/qr_apply_q.h"

#include <cstddef>

#include "dense/block_reflector.h"
#include "dense/block_reflector_factor.h"
#include "dense/reflectors.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

}  // namespace

int dla_qr_apply_q_block(int k) { return k < 512 ? 64 : 96; }

void dla_qr_apply_q(char side, char trans, int m, int n, int k, double* a, int lda, const double* tau, double* c,
                    int ldc, double* work) {
    const bool left = side == 'L';
    const int nq = left ? m : n;
    if (m == 0 || n == 0 || k == 0 || k > nq || lda < nq) return;
    // BLAS reads option letters without regard to case; settle trans once so
    // that the order of the reflectors and the products agree.
    const bool transpose = trans == 'T';
    // Q' from the left and Q from the right both start with H(0); the other two combinations start
    // with H(k-1).
    const bool forward = left == transpose;
    const int nb = dla_qr_apply_q_block(k);

    if (k < nb) {
        const char* side_text = left ? "L" : "R";
        for (int step = 0; step < k; ++step) {
            const int i = forward ? step : k - 1 - step;
            double* aii = at(a, lda, i, i);
            // H(i) is symmetric, so trans only changes the order; a(i, i) briefly holds 1 to form
            // an explicit v.
            const double saved = *aii;
            *aii = 1.0;
            if (left) {
                dla_reflector_apply(side_text, m - i, n, aii, 1, tau[i], at(c, ldc, i, 0), ldc, work);
            } else {
                dla_reflector_apply(side_text, m, n - i, aii, 1, tau[i], at(c, ldc, 0, i), ldc, work);
            }
            *aii = saved;
        }
        return;
    }

    // T is placed after the nb * n (left) or m * nb (right) doubles used by the block apply.
    double* t = work + static_cast<ptrdiff_t>(nb) * (left ? n : m);
    // For k = 600 and nb = 96 this gives 576, a final block of 24.
    const int last = nb * ((k - 1) / nb);
    for (int i = forward ? 0 : last; forward ? i < k : i >= 0; i += forward ? nb : -nb) {
        const int ib = k - i < nb ? k - i : nb;
        const double* v = at(a, lda, i, i);
        dla_block_reflector_t_recursive(nq - i, ib, v, lda, tau + i, t, ib);
        if (left) {
            dla_block_reflector_apply('L', transpose ? 'T' : 'N', m - i, n, ib, v, lda, t, ib, at(c, ldc, i, 0), ldc,
                                      work);
        } else {
            dla_block_reflector_apply('R', transpose ? 'T' : 'N', m, n - i, ib, v, lda, t, ib, at(c, ldc, 0, i), ldc,
                                      work);
        }
    }
}
