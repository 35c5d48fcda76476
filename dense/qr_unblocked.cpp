/*
 * Factors one column at a time: generates the reflector for column i, then applies it to the
 * columns on its right.
 */
#include "dense/qr_unblocked.h"

#include <cstddef>

#include "dense/reflectors.h"

void dla_qr_unblocked(int m, int n, double* a, int lda, double* tau, double* work) {
    const int k = m < n ? m : n;
    for (int i = 0; i < k; ++i) {
        double* aii = a + i + static_cast<ptrdiff_t>(i) * lda;
        if (m - i > 1) {
            dla_reflector_generate(m - i, aii, &tau[i]);
        } else {
            // A single remaining row gives H = I.
            tau[i] = 0.0;
        }
        if (i < n - 1 && tau[i] != 0.0) {
            const double saved = *aii;
            *aii = 1.0;
            dla_reflector_apply("L", m - i, n - i - 1, aii, 1, tau[i], aii + lda, lda, work);
            *aii = saved;
        }
    }
}
