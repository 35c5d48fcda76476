/*
 * Factors block by block: each panel writes its T into the shared t, and the trailing columns
 * receive that panel's Q' before the next panel starts.
 */
#include "dense/qr_factor_t.h"

#include <cstddef>

#include "dense/block_reflector.h"
#include "dense/qr_panel.h"

void dla_qr_factor_t(int m, int n, int nb, double* a, int lda, double* t, double* work) {
    const int k = m < n ? m : n;
    for (int i = 0; i < k; i += nb) {
        const int ib = k - i < nb ? k - i : nb;
        double* aii = a + i + static_cast<ptrdiff_t>(i) * lda;
        dla_qr_panel_recursive(m - i, ib, 1, aii, lda, t, nb, work);
        if (i + ib < n) {
            dla_block_reflector_apply('L', 'T', m - i, n - i - ib, ib, aii, lda, t, nb,
                                      aii + static_cast<ptrdiff_t>(ib) * lda, lda, work);
        }
    }
}
