/*
 * Splits a panel recursively down to at most four columns: it factors the left part, applies its
 * Q' to the right part, factors what remains below, then joins the two T blocks.
 */
#include "dense/qr_panel.h"

#include <cstddef>

#include "dense/block_reflector.h"
#include "dense/block_reflector_factor.h"
#include "dense/panel_small.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

}  // namespace

// Flag 1 forms T(0, 1) of a two-column panel; any nonzero flag the coupling
// block of a three- or four-column one.
void dla_qr_panel_small(int m, int n, int flag, double* a, int lda, double* t, int ldt) {
    dla_panel_small(m, n, flag == 1, flag != 0, columnwise_reflectors(a, lda), t, ldt);
}

void dla_qr_panel_recursive(int m, int n, int flag, double* a, int lda, double* t, int ldt, double* work) {
    if (n <= 4) {
        dla_qr_panel_small(m, n, flag, a, lda, t, ldt);
        return;
    }
    const int nl = dla_recursive_split(n);
    const int nr = n - nl;
    // Flag 1 is always used here because the left part's full T is applied immediately afterwards.
    dla_qr_panel_recursive(m, nl, 1, a, lda, t, ldt, work);
    dla_block_reflector_apply('L', 'T', m, nr, nl, a, lda, t, ldt, at(a, lda, 0, nl), lda, work);
    dla_qr_panel_recursive(m - nl, nr, flag, at(a, lda, nl, nl), lda, at(t, ldt, nl, nl), ldt, work);
    // This needs both diagonal blocks of T, so it must follow both recursive calls.
    if (flag == 1) dla_block_reflector_t_coupling(m, nl, nr, a, lda, t, ldt);
}
