/*
 * Scans a column-major matrix for its last nonzero column or row, checking corner entries first as
 * shortcuts.
 */
#include "dense/zero_border.h"

#include <cstddef>

namespace {

// Reads element (i, j) in column-major order; the ptrdiff_t cast keeps j * ldc from overflowing
// int.
inline double at(const double* c, int ldc, int i, int j) { return c[i + static_cast<ptrdiff_t>(j) * ldc]; }

}  // namespace

int dla_last_nonzero_column(int m, int n, const double* c, int ldc) {
    if (n == 0) return 0;
    if (at(c, ldc, m - 1, n - 1) != 0.0) return n;
    for (int j = n - 1; j >= 0; --j)
        for (int i = 0; i < m; ++i)
            if (at(c, ldc, i, j) != 0.0) return j + 1;
    return 0;
}

int dla_last_nonzero_row(int m, int n, const double* c, int ldc) {
    if (m == 0) return 0;
    if (at(c, ldc, m - 1, 0) != 0.0 || at(c, ldc, m - 1, n - 1) != 0.0) return m;
    int rows = 0;
    for (int j = 0; j < n; ++j) {
        int i = m - 1;
        while (i >= 0 && at(c, ldc, i, j) == 0.0) --i;
        if (i + 1 > rows) rows = i + 1;
        if (rows == m) break;
    }
    return rows;
}
