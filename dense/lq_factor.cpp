#include "dense/lq_factor.h"

#include <cstddef>

#include "dense/row_block_reflector.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

int block_height(int k) { return k <= 512 ? 32 : (k <= 1024 ? 64 : 96); }

}  // namespace

void dla_lq_factor(int m, int n, double* a, int lda, double* tau, double* work) {
    const int k = m < n ? m : n;
    if (k <= 0) return;
    const int nb = block_height(k);
    for (int i = 0; i < k; i += nb) {
        const int ib = k - i < nb ? k - i : nb;
        const bool below = i + ib < m;
        // Every block goes through the recursive panel, however small; the
        // coupling blocks of T are needed only when rows remain below.
        dla_lq_panel_recursive(ib, n - i, below ? 1 : 0, at(a, lda, i, i), lda, work, ib);
        for (int j = 0; j < ib; ++j) tau[i + j] = work[j + static_cast<ptrdiff_t>(j) * ib];
        if (below)
            dla_row_block_reflector_apply('R', 'N', m - i - ib, n - i, ib, at(a, lda, i, i), lda, work, ib,
                                          at(a, lda, i + ib, i), lda, work + ib * ib);
    }
}
