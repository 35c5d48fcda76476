#include "dense/row_block_reflector.h"

#include <cstddef>

#include "dense/matrix_copy.h"
#include "dense/zero_border.h"
#include "qxvela/blas.h"

namespace {

inline const double* at(const double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }
inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// Length of the reflectors after dropping V's trailing zero columns, never
// below k; the scan runs only when V(k-1, len-1) is zero.
int trimmed_reflector_length(int len, int k, const double* v, int ldv) {
    if (*at(v, ldv, k - 1, len - 1) != 0.0) return len;
    for (int j = len - 1; j >= k; --j)
        for (int i = 0; i < k; ++i)
            if (*at(v, ldv, i, j) != 0.0) return j + 1;
    return k;
}

// c := H c or H' c with W = c1' (lastc x k, leading dimension lastc).
void apply_left(bool transpose, int lastv, int lastc, int k, const double* v, int ldv, const double* t, int ldt,
                double* c, int ldc, double* w) {
    using namespace qx_blas;
    dla_mat_copy_transposed(k, lastc, c, ldc, w, lastc);
    dtrmm("R", "U", "T", "U", lastc, k, 1.0, v, ldv, w, lastc);
    if (lastv > k)
        dgemm("T", "T", lastc, k, lastv - k, 1.0, at(c, ldc, k, 0), ldc, at(v, ldv, 0, k), ldv, 1.0, w, lastc);
    dtrmm("R", "U", transpose ? "N" : "T", "N", lastc, k, 1.0, t, ldt, w, lastc);
    if (lastv > k)
        dgemm("T", "T", lastv - k, lastc, k, -1.0, at(v, ldv, 0, k), ldv, w, lastc, 1.0, at(c, ldc, k, 0), ldc);
    dtrmm("R", "U", "N", "U", lastc, k, 1.0, v, ldv, w, lastc);
    for (int i = 0; i < lastc; ++i) {
        double* ci = at(c, ldc, 0, i);
        for (int j = 0; j < k; ++j) ci[j] -= *at(w, lastc, i, j);
    }
}

// c := c H or c H' with W = c1 (lastc x k, leading dimension lastc).
void apply_right(bool transpose, int lastv, int lastc, int k, const double* v, int ldv, const double* t, int ldt,
                 double* c, int ldc, double* w) {
    using namespace qx_blas;
    dla_mat_copy(lastc, k, c, ldc, w, lastc);
    dtrmm("R", "U", "T", "U", lastc, k, 1.0, v, ldv, w, lastc);
    if (lastv > k)
        dgemm("N", "T", lastc, k, lastv - k, 1.0, at(c, ldc, 0, k), ldc, at(v, ldv, 0, k), ldv, 1.0, w, lastc);
    dtrmm("R", "U", transpose ? "T" : "N", "N", lastc, k, 1.0, t, ldt, w, lastc);
    if (lastv > k)
        dgemm("N", "N", lastc, lastv - k, k, -1.0, w, lastc, at(v, ldv, 0, k), ldv, 1.0, at(c, ldc, 0, k), ldc);
    dtrmm("R", "U", "N", "U", lastc, k, 1.0, v, ldv, w, lastc);
    dla_mat_subtract(lastc, k, w, lastc, c, ldc);
}

}  // namespace

void dla_row_block_reflector_apply(char side, char trans, int m, int n, int k, const double* v, int ldv,
                                   const double* t, int ldt, double* c, int ldc, double* work) {
    // BLAS reads option letters without regard to case while this routine
    // compares exactly: trans is settled once, 'T' or not, for both sides.
    const bool transpose = trans == 'T';
    if (side == 'L') {
        if (m == 0) return;
        const int lastv = trimmed_reflector_length(m, k, v, ldv);
        const int lastc = dla_last_nonzero_column(lastv, n, c, ldc);
        if (lastc == 0) return;
        apply_left(transpose, lastv, lastc, k, v, ldv, t, ldt, c, ldc, work);
    } else {
        if (n == 0) return;
        const int lastv = trimmed_reflector_length(n, k, v, ldv);
        const int lastc = dla_last_nonzero_row(m, lastv, c, ldc);
        if (lastc == 0) return;
        apply_right(transpose, lastv, lastc, k, v, ldv, t, ldt, c, ldc, work);
    }
}
