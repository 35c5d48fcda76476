/*
 * Copies the part of a compressed-column matrix inside a row and column window into a new
 * compressed-column matrix. One pass counts the kept entries to size a pool block. A second pass
 * fills the caller's cp (c1-c0+1 pointers) and the block's rows and values.
 */
#include <cstdint>

#include "qxvela/codes.h"
#include "sparse/csc_structure.h"
#include "sparse/spk_internal.h"

int spk_csc_submatrix(int m, int n, int r0, int r1, int c0, int c1, const int* ap, const int* ai, const double* ax,
                      QxPool* pool, int* cp, int** ci_out, double** cx_out) {
    if (r1 <= r0 || c1 <= c0 || r0 >= m || c0 >= n) return LA_EMPTY;
    if (r0 < 0) r0 = 0;
    if (r1 > m) r1 = m;
    if (c0 < 0) c0 = 0;
    if (c1 > n) c1 = n;
    if (c0 >= c1) return LA_EMPTY;
    auto in_range = [&](int i) { return i >= r0 && i < r1; };
    int64_t f = 0;
    for (int j = c0; j < c1; ++j)
        for (int k = ap[j]; k < ap[j + 1]; ++k) f += in_range(ai[k]) ? 1 : 0;
    if (f == 0) return LA_EMPTY;
    // Twelve bytes per kept entry, 8 for its value and 4 for its row index: f = 1000 asks for
    // 12000 bytes.
    const double bytes = 8.0 * static_cast<double>(f) + 4.0 * static_cast<double>(f);
    if (spk_block_too_large(bytes)) return LA_NO_MEMORY;
    SpkResultBlock r;
    if (!spk_result_block(pool, f, bytes, &r)) return LA_NO_MEMORY;
    double* cx = r.values;
    int* ci = r.rows;
    int stored = 0;
    for (int t = 0; t < c1 - c0; ++t) {
        cp[t] = stored;
        for (int k = ap[c0 + t]; k < ap[c0 + t + 1]; ++k) {
            if (!in_range(ai[k])) continue;
            // Rows are renumbered from the window's top, so row r0 becomes 0.
            ci[stored] = ai[k] - r0;
            cx[stored] = ax[k];
            ++stored;
        }
    }
    cp[c1 - c0] = stored;
    *ci_out = ci;
    *cx_out = cx;
    return LA_OK;
}
