/*
 * Moves column-major dense matrices to and from other layouts. It scatters compressed columns into
 * zeroed dense columns, regroups each panel into tiles through a work buffer, and compresses the
 * nonzero entries into one pool block. That last conversion counts the entries first, so the
 * block's size is known before it is requested.
 */
#include <cmath>
#include <cstdint>

#include "qxvela/codes.h"
#include "sparse/conversions.h"
#include "sparse/spk_internal.h"

void spk_csc_to_dense(int m, int n, const uint32_t* ap, const int* ai, const double* ax, double* a) {
    if (m <= 0) return;
    for (int j = 0; j < n; ++j) {
        double* aj = a + spk_at(0, j, m);
        spk_clear(aj, static_cast<size_t>(m));
        for (uint32_t k = ap[j]; k < ap[j + 1]; ++k) aj[ai[k]] = ax[k];
    }
}

void spk_dense_to_tiles(int m, int n, int c, double* a, double* work) {
    // A tile size below 1 has no layout; the matrix stays as it is rather
    // than dividing by it.
    if (c < 1 || m <= 0 || n <= 0) return;
    for (int64_t k0 = 0; k0 < n; k0 += c) {
        // The last panel and the last tile may be narrower than c. For example, m = n = 5 with c =
        // 2 gives panels of widths 2, 2 and 1, each split into tiles of heights 2, 2 and 1.
        const int64_t w = n - k0 < c ? n - k0 : c;
        double* panel = a + spk_at(0, k0, m);
        size_t out = 0;
        for (int64_t t0 = 0; t0 < m; t0 += c) {
            const int64_t h = m - t0 < c ? m - t0 : c;
            for (int64_t s = 0; s < w; ++s)
                for (int64_t r = 0; r < h; ++r) work[out++] = panel[spk_at(t0 + r, s, m)];
        }
        for (size_t p = 0; p < out; ++p) panel[p] = work[p];
    }
}

int spk_dense_to_csc(int m, int n, const double* a, QxPool* pool, int* cp, int** ci_out, double** cx_out) {
    if (m <= 0 || n <= 0) return LA_EMPTY;
    const int64_t total = static_cast<int64_t>(m) * n;
    int64_t nnz = 0;
    // A NaN compares unequal to 0.0, so it is counted and kept.
    for (int64_t p = 0; p < total; ++p) nnz += a[p] != 0.0 ? 1 : 0;
    if (nnz == 0) return LA_EMPTY;
    // The estimate counts 8 bytes for each value and 4 for each row index, plus 4 bytes for each
    // of the n + 1 column pointers.
    const double bytes = 12.0 * static_cast<double>(nnz) + 4.0 * (static_cast<double>(n) + 1.0);
    if (spk_block_too_large(bytes)) return LA_NO_MEMORY;
    SpkResultBlock r;
    if (!spk_result_block(pool, nnz, bytes, &r)) return LA_NO_MEMORY;
    double* cx = r.values;
    int* ci = r.rows;
    int q = 0;
    for (int j = 0; j < n; ++j) {
        cp[j] = q;
        const double* aj = a + spk_at(0, j, m);
        for (int i = 0; i < m; ++i) {
            if (aj[i] == 0.0) continue;
            ci[q] = i;
            cx[q] = aj[i];
            ++q;
        }
    }
    cp[n] = q;
    *ci_out = ci;
    *cx_out = cx;
    return LA_OK;
}
