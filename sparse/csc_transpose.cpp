/*
 * Transposes a compressed-column matrix through spk_counting_transpose, whose callback receives
 * each entry's destination q, source k, row i and column j. The callback writes the value: a plain
 * copy, or scaled by s[j] (side 'R') or by s[i].
 */
#include "sparse/csc_structure.h"
#include "sparse/spk_internal.h"

void spk_csc_transpose(int m, int n, const int* ap, const int* ai, const double* ax, int copy, char side,
                       const double* s, int* cp, int* ci, double* cx) {
    if (m < 0 || n < 0) return;
    // A nonzero copy ignores side and s.
    if (copy != 0) {
        spk_counting_transpose(m, n, ap, ai, cp, ci, [&](int q, int k, int, int) { cx[q] = ax[k]; });
    } else if (side == 'R') {
        spk_counting_transpose(m, n, ap, ai, cp, ci, [&](int q, int k, int, int j) { cx[q] = ax[k] * s[j]; });
    } else {
        spk_counting_transpose(m, n, ap, ai, cp, ci, [&](int q, int k, int i, int) { cx[q] = s[i] * ax[k]; });
    }
}

void spk_csc_pattern_transpose(int m, int n, const int* ap, const int* ai, int* cp, int* ci) {
    if (m < 0 || n < 0) return;
    spk_counting_transpose(m, n, ap, ai, cp, ci, [](int, int, int, int) {});
}
